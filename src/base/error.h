#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace bexo {

// A short lower-case message with an optional cause. Wrapping gives "context: cause message" and
// keeps the cause, so a caller can still look at what went wrong underneath.
class Error {
public:
    Error() = default;
    explicit Error(std::string message) : message_(std::move(message)) {}
    Error(std::string message, const Error& cause)
        : message_(std::move(message)), cause_(std::make_shared<const Error>(cause)) {}

    const std::string& Message() const { return message_; }
    const Error* Cause() const { return cause_.get(); }
    // The innermost error of the chain (itself when it has no cause).
    const Error& Root() const;

private:
    std::string message_;
    std::shared_ptr<const Error> cause_;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

// "context: cause" with the cause kept.
Error Wrap(std::string_view context, const Error& cause);

inline std::unexpected<Error> Fail(std::string message) {
    return std::unexpected(Error(std::move(message)));
}
inline std::unexpected<Error> Fail(Error e) {
    return std::unexpected(std::move(e));
}

}  // namespace bexo
