// Errors are values: a message and, for an error that wraps another, the
// cause it wraps. Callers add context in front of a cause as "context: cause".
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <tl/expected.hpp>

namespace imgfill {

class Error {
 public:
  explicit Error(std::string message) : message_(std::move(message)) {}

  // The text that is printed: for a wrapping error the context followed by
  // the cause's message.
  const std::string& message() const { return message_; }

  // The wrapped error, or nullptr for an error that wraps nothing.
  const Error* cause() const { return cause_.get(); }

  // The innermost error of the chain (this error when it wraps nothing).
  const Error& root() const { return cause_ ? cause_->root() : *this; }

  // An error whose message is `before` followed by the cause's message, as
  // the format "before%w" gives it. Most callers want wrapError instead.
  static Error withCause(std::string before, Error cause) {
    Error e(std::move(before) + cause.message());
    e.cause_ = std::make_shared<const Error>(std::move(cause));
    return e;
  }

 private:
  std::string message_;
  std::shared_ptr<const Error> cause_;
};

// "context: cause", keeping `cause` as the wrapped error.
inline Error wrapError(std::string_view context, Error cause) {
  std::string before(context);
  before += ": ";
  return Error::withCause(std::move(before), std::move(cause));
}

template <class T>
using Result = tl::expected<T, Error>;
using Status = tl::expected<void, Error>;

// Shorthands for returning a failure from a function that returns Result<T>
// or Status: `return fail("empty image url");`
inline tl::unexpected<Error> fail(std::string message) {
  return tl::unexpected<Error>(Error(std::move(message)));
}
inline tl::unexpected<Error> fail(Error error) {
  return tl::unexpected<Error>(std::move(error));
}
inline tl::unexpected<Error> failWithContext(std::string_view context, Error cause) {
  return tl::unexpected<Error>(wrapError(context, std::move(cause)));
}

}  // namespace imgfill

// Evaluates `expr` (a Result or Status); on failure returns its error from the
// enclosing function, with "context: " in front when a context is given.
#define IMGFILL_RETURN_IF_ERROR(expr)                                \
  do {                                                               \
    auto imgfill_status_ = (expr);                                   \
    if (!imgfill_status_) return ::imgfill::fail(imgfill_status_.error()); \
  } while (0)

#define IMGFILL_RETURN_IF_ERROR_CTX(expr, context)                   \
  do {                                                               \
    auto imgfill_status_ = (expr);                                   \
    if (!imgfill_status_)                                            \
      return ::imgfill::failWithContext((context), imgfill_status_.error()); \
  } while (0)
