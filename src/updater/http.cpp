#include "updater/http.h"

#include "base/json_in.h"

namespace bexo::updater {

bool IsHTTPS(std::string_view url) {
    return LowerASCII(url.substr(0, 8)) == "https://" && url.size() > 8;
}

}  // namespace bexo::updater
