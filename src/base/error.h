// Errors are values: a message and, for an error that wraps another, the
// cause it wraps. Callers add context in front of a cause as "context: cause",
// always through wrapError (or the _CTX macros below, which use it).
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

  // An error whose message is `before` followed by the cause's message. This
  // rebuilds a chain piece by piece (for example with secrets taken out);
  // to add context use wrapError.
  static Error withCause(std::string before, Error cause) {
    Error e(std::move(before) + cause.message());
    e.cause_ = std::make_shared<const Error>(std::move(cause));
    return e;
  }

 private:
  std::string message_;
  std::shared_ptr<const Error> cause_;
};

// "context: cause", keeping `cause` as the wrapped error. The one way to add
// context: a short lower-case phrase, usually naming the object concerned.
inline Error wrapError(std::string_view context, Error cause) {
  std::string before(context);
  before += ": ";
  return Error::withCause(std::move(before), std::move(cause));
}

// A value of type T, or the Error that kept it from being made. It cannot be
// dropped unseen: a caller that means to ignore a failure says so with a
// `(void)` cast and a comment giving the reason.
template <class T>
class [[nodiscard]] Result : public tl::expected<T, Error> {
  using Base = tl::expected<T, Error>;

 public:
  using Base::Base;
  Result() = default;
  // What the expected's own operations (map, ...) return.
  Result(Base other) : Base(std::move(other)) {}
};

// Success without a value, or the Error.
using Status = Result<void>;

// Shorthands for returning a failure from a function that returns Result<T>
// or Status: `return fail("empty image url");`
inline tl::unexpected<Error> fail(std::string message) {
  return tl::unexpected<Error>(Error(std::move(message)));
}
inline tl::unexpected<Error> fail(Error error) {
  return tl::unexpected<Error>(std::move(error));
}

}  // namespace imgfill

// Early returns for functions that return Result<T> or Status. `expr` is a
// Result or Status (a variable or a call); on failure its error is returned
// from the enclosing function unchanged, or with "context: " in front in the
// _CTX forms. `context` is evaluated only on failure.
//
//   IMGFILL_RETURN_IF_ERROR(zip->check(entry));
//   IMGFILL_RETURN_IF_ERROR_CTX(document.save(path), "save document " + name);
//   IMGFILL_ASSIGN_OR_RETURN(auto bytes, readWholeFile(path));   // declares
//   IMGFILL_ASSIGN_OR_RETURN(impl->mainPart, parseEntry(*impl, name));  // assigns
//
// IMGFILL_ASSIGN_OR_RETURN expands to more than one statement: it cannot be
// the body of an unbraced if or loop, and `lhs` must not name a variable
// declared by another IMGFILL_ASSIGN_OR_RETURN on the same line.
#define IMGFILL_RETURN_IF_ERROR(expr)                                         \
  do {                                                                        \
    auto&& imgfill_status_ = (expr);                                          \
    if (!imgfill_status_) return ::imgfill::fail(imgfill_status_.error());   \
  } while (0)

#define IMGFILL_RETURN_IF_ERROR_CTX(expr, context)                                          \
  do {                                                                                      \
    auto&& imgfill_status_ = (expr);                                                        \
    if (!imgfill_status_) return ::imgfill::fail(::imgfill::wrapError((context), imgfill_status_.error())); \
  } while (0)

#define IMGFILL_ASSIGN_OR_RETURN(lhs, expr) \
  IMGFILL_ASSIGN_OR_RETURN_IMPL_(IMGFILL_ERROR_CONCAT_(imgfill_result_, __LINE__), lhs, expr, \
                                 ::imgfill::fail(IMGFILL_ERROR_CONCAT_(imgfill_result_, __LINE__).error()))

#define IMGFILL_ASSIGN_OR_RETURN_CTX(lhs, expr, context)                                     \
  IMGFILL_ASSIGN_OR_RETURN_IMPL_(                                                            \
      IMGFILL_ERROR_CONCAT_(imgfill_result_, __LINE__), lhs, expr,                           \
      ::imgfill::fail(::imgfill::wrapError((context), IMGFILL_ERROR_CONCAT_(imgfill_result_, __LINE__).error())))

// Implementation details of the macros above.
#define IMGFILL_ERROR_CONCAT_INNER_(a, b) a##b
#define IMGFILL_ERROR_CONCAT_(a, b) IMGFILL_ERROR_CONCAT_INNER_(a, b)
#define IMGFILL_ASSIGN_OR_RETURN_IMPL_(result, lhs, expr, failure) \
  auto result = (expr);                                            \
  if (!result) return failure;                                     \
  lhs = *std::move(result)
