#pragma once
#include <exception>
#include <string>

#include "toolkit/Export.h"

namespace tk {

// The one failure type of the system: a message in CP932 bytes. Every layer raises it,
// and the application's default handler shows its message.
//
// The destructor is defined in the toolkit, which so holds the class's one vtable: an
// exception thrown by a report plug-in stays valid after the plug-in is unloaded.
class TK_EXPORT Exception : public std::exception {
public:
    explicit Exception(std::string message) : message_(std::move(message)) {}
    Exception(const Exception&) = default;
    Exception& operator=(const Exception&) = default;
    ~Exception() override;
    const std::string& Message() const noexcept { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

}  // namespace tk
