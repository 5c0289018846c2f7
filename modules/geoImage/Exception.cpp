/*
 * Builds an exception whose text is assembled anew by each call of what(), keeping the file and
 * function names as borrowed pointers that copies and clones share.
 */
#include "modules/geoImage/Exception.h"

#include <cstdio>

Exception::Exception(const char *message, const char *function, const char *file, int line) noexcept
    : function(function)
    , file(file)
    , line(line)
{
    // Copying the text may allocate and throw, which would end the program if it left a noexcept
    // constructor.
    try {
        if (message)
            this->message = message;
    } catch (...) {
        this->message.clear();
    }
}

Exception::Exception(const Exception &other)
    : QException(other)
    , message(other.message)
    , function(other.function)
    , file(other.file)
    , line(other.line)
    , whatText(other.whatText)
{}

Exception::~Exception() = default;

const char *Exception::what() const noexcept
{
    try {
        whatText.clear();
        if (file) {
            char lineText[16];
            std::snprintf(lineText, sizeof lineText, "(%d)", line);
            whatText.append(file).append(lineText).append(" : ");
        }
        if (function)
            whatText.append("Exception in ").append(function).append("(): ");
        else
            whatText.append("Exception: ");
        whatText.append(message);
        return whatText.c_str();
    } catch (...) {
        return "Exception: Something has gone seriously wrong. Most likely you have run out of "
               "memory.";
    }
}

void Exception::raise() const
{
    // Throws a copy of static type Exception, so a derived class needs its own raise and clone to
    // keep its type.
    throw *this;
}

Exception *Exception::clone() const
{
    return new Exception(message.c_str(), function, file, line);
}
