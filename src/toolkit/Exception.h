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

// A post refused because the row changed in the store since the cursor read it (on a server
// table: another client's post, or an import). Nothing was written; the edit stays pending.
class TK_EXPORT ConflictError : public Exception {
public:
    using Exception::Exception;
    ~ConflictError() override;
};

// The store could not be reached: the connection to a server table dropped (a server restart,
// a network fault). Nothing of the failed statement was written; a pending edit stays pending,
// and an open transaction is gone. The connection is tried again by the next statement.
class TK_EXPORT ConnectionLostError : public Exception {
public:
    using Exception::Exception;
    ~ConnectionLostError() override;
};

// The server asked for a password that none of the client's own sources (~/.pgpass,
// PGPASSWORD, a session password) gave, or refused the one given.
class TK_EXPORT PasswordNeededError : public Exception {
public:
    using Exception::Exception;
    ~PasswordNeededError() override;
};

}  // namespace tk
