#include "platform/linux/x_client_identity.h"

// Xlib defines Bool and Status as macros: after every Qt header.
#include <X11/Xlib.h>
#include "platform/linux/x_error_trap.h"
#include <X11/extensions/XRes.h>

namespace sorane {
namespace {

// The resource id mask of a server with the usual 256 clients, for a server without X-Resource.
constexpr unsigned long defaultResourceMask = 0x1FFFFF;

}  // namespace

XClientIdentity::XClientIdentity(const QByteArray& displayName)
    : display_(XOpenDisplay(displayName.isEmpty() ? nullptr : displayName.constData())) {
    if (!display_) return;
    int events = 0, errors = 0, major = 0, minor = 0;
    hasClientIds_ = XResQueryExtension(display_, &events, &errors) && XResQueryVersion(display_, &major, &minor) &&
                    (major > 1 || (major == 1 && minor >= 2));
}

XClientIdentity::~XClientIdentity() {
    if (display_) XCloseDisplay(display_);
}

std::optional<XClientIdentity::Client> XClientIdentity::clientOf(unsigned long window) {
    if (!display_ || window == 0) return std::nullopt;
    if (!hasClientIds_) return Client{window & ~defaultResourceMask, std::nullopt};
    XErrorTrap trap(display_);
    XResClientIdSpec spec{window, XRES_CLIENT_ID_XID_MASK | XRES_CLIENT_ID_PID_MASK};
    long count = 0;
    XResClientIdValue* values = nullptr;
    if (XResQueryClientIds(display_, 1, &spec, &count, &values) != Success) return std::nullopt;
    std::optional<Client> client;
    for (long i = 0; i < count; ++i) {
        if (!client) client = Client{};
        if (XResGetClientIdType(&values[i]) == XRES_CLIENT_ID_XID) client->base = values[i].spec.client;
        if (const pid_t process = XResGetClientPid(&values[i]); process > 0) client->process = process;
    }
    XResClientIdsDestroy(count, values);
    // A window that no client owns any more answers with nothing.
    if (client && client->base == 0 && !client->process) return std::nullopt;
    return client;
}

bool XClientIdentity::sameProgram(unsigned long a, unsigned long b) {
    const auto first = clientOf(a);
    const auto second = clientOf(b);
    if (!first || !second) return false;
    if (first->base != 0 && first->base == second->base) return true;
    return first->process && second->process && *first->process == *second->process;
}

}  // namespace sorane
