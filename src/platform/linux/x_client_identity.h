#pragma once

#include <QByteArray>

#include <sys/types.h>

#include <optional>

struct _XDisplay;

namespace sorane {

// Which X client made a window: its resource base and, where the server tells (X-Resource
// 1.2), its process. Asked on a connection of its own.
class XClientIdentity {
public:
    // An empty name means $DISPLAY.
    explicit XClientIdentity(const QByteArray& displayName = {});
    ~XClientIdentity();
    XClientIdentity(const XClientIdentity&) = delete;
    XClientIdentity& operator=(const XClientIdentity&) = delete;

    struct Client {
        unsigned long base = 0;
        std::optional<pid_t> process;
    };
    // None when the window is gone or there is no server.
    std::optional<Client> clientOf(unsigned long window);
    // Whether both windows belong to one program: one connection, or one process with several.
    // Unknown windows never match.
    bool sameProgram(unsigned long a, unsigned long b);

private:
    _XDisplay* display_ = nullptr;
    bool hasClientIds_ = false;
};

}  // namespace sorane
