#pragma once

// The one place that looks up optional system functions (Windows DLL exports that older systems or
// Wine may lack). A missing library or function gives nullptr and turns its feature off.
namespace bexo {

void* FindSystemFunction(const char* library, const char* name);

template <class F>
F* SystemFunction(const char* library, const char* name) {
    return reinterpret_cast<F*>(FindSystemFunction(library, name));
}

}  // namespace bexo
