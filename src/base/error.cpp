#include "base/error.h"

namespace bexo {

const Error& Error::Root() const {
    const Error* e = this;
    while (e->cause_)
        e = e->cause_.get();
    return *e;
}

Error Wrap(std::string_view context, const Error& cause) {
    std::string msg(context);
    msg += ": ";
    msg += cause.Message();
    return Error(std::move(msg), cause);
}

}  // namespace bexo
