#pragma once

#include <QException>

#include <string>

// The image library's exception, thrown only for programming errors a caller
// cannot meaningfully continue from (such as a band index out of range). A
// QException, so it crosses Qt Concurrent boundaries.
class Exception : public QException
{
public:
    // function and file are not owned: pass string literals (either may be null).
    // Never throws; a message that cannot be copied is left empty.
    Exception(const char *message, const char *function, const char *file, int line) noexcept;
    Exception(const Exception &other);
    Exception &operator=(const Exception &) = delete;
    ~Exception() override;

    // "file(line) : Exception in function(): message", the file and function
    // parts only when given ("Exception: message" without a function). Valid
    // until the next call or the exception's end. Never throws.
    const char *what() const noexcept override;
    void raise() const override;
    Exception *clone() const override;

private:
    std::string message;
    const char *function;
    const char *file;
    int line;
    mutable std::string whatText;
};
