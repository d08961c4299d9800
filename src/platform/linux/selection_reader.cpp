/*
 * Asks the owner of an X selection to convert it and collects the answer through a property on a
 * private, never mapped window. The public reads go through convert, which sends the request, lets
 * waitFor pump the connection until the matching event or the deadline, then reads and deletes the
 * property. Large answers repeat that wait and read for each chunk until an empty one arrives. The
 * connection and window are shared by all requests, and a timeout replaces the window so that the
 * next request starts afresh.
 */
#include "platform/linux/selection_reader.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

// Xlib defines Bool and Status as macros: after every Qt header.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include "platform/linux/x_error_trap.h"

namespace sorane {
namespace {

// False creates a name the server does not know yet, so the request never fails merely because the
// atom is new.
Atom atom(Display* display, const QByteArray& name) { return XInternAtom(display, name.constData(), False); }

// The property's items as bytes: Xlib hands 32-bit items over as longs.
QByteArray itemsAsBytes(const unsigned char* data, unsigned long items, int format) {
    if (!data || items == 0) return {};
    if (format == 8) return QByteArray(reinterpret_cast<const char*>(data), qsizetype(items));
    if (format == 16) return QByteArray(reinterpret_cast<const char*>(data), qsizetype(items * sizeof(short)));
    // A long has 8 bytes on 64-bit Linux, so three 32-bit items occupy 24 bytes in memory but must
    // come out as 12. Each is narrowed on its own; a plain copy would mix in padding.
    QByteArray out(qsizetype(items * 4), Qt::Uninitialized);
    const auto* longs = reinterpret_cast<const long*>(data);
    for (unsigned long i = 0; i < items; ++i) {
        const auto value = static_cast<quint32>(longs[i]);
        std::memcpy(out.data() + i * 4, &value, 4);
    }
    return out;
}

}  // namespace

// When the display cannot be opened both members keep their zero defaults, isUsable is false and
// convert returns nullopt at once.
XSelectionReader::XSelectionReader(const QByteArray& displayName)
    : display_(XOpenDisplay(displayName.isEmpty() ? nullptr : displayName.constData())) {
    if (display_) newWindow();
}

XSelectionReader::~XSelectionReader() {
    if (!display_) return;
    if (window_) XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
}

void XSelectionReader::newWindow() {
    // A fresh window after a timeout: a late answer to the old request lands on a window that
    // is gone, never in the next read.
    if (window_) XDestroyWindow(display_, window_);
    XSetWindowAttributes attributes{};
    // Without this mask the server sends no PropertyNotify and incremental transfers would run
    // into the deadline. SelectionNotify arrives regardless of it.
    attributes.event_mask = PropertyChangeMask;
    window_ = XCreateWindow(display_, DefaultRootWindow(display_), -10, -10, 1, 1, 0, 0, InputOnly, CopyFromParent,
                            CWEventMask, &attributes);
    XFlush(display_);
}

// Leaves the matching event in out, which must point to an XEvent. Other events taken from the
// queue on the way are dropped, and property matters only when waiting for PropertyNotify.
bool XSelectionReader::waitFor(int eventType, unsigned long property, QDeadlineTimer deadline, void* out) {
    XEvent& event = *static_cast<XEvent*>(out);
    for (;;) {
        while (XPending(display_) > 0) {
            XNextEvent(display_, &event);
            if (event.type != eventType || event.xany.window != window_) continue;
            // Our own deletions raise PropertyNotify too, with state PropertyDelete; only a newly
            // written value means there is data to take.
            if (eventType == PropertyNotify &&
                (event.xproperty.atom != property || event.xproperty.state != PropertyNewValue))
                continue;
            return true;
        }
        // Checked after the queue is drained, so an answer that has already arrived counts even at
        // an expired deadline. A negative value means no deadline, which poll also spells as -1.
        const qint64 left = deadline.remainingTime();
        if (left == 0) return false;
        pollfd fd{ConnectionNumber(display_), POLLIN, 0};
        if (poll(&fd, 1, left < 0 ? -1 : int(std::min<qint64>(left, INT_MAX))) < 0 && errno != EINTR) return false;
    }
}

std::optional<XSelectionReader::Reply> XSelectionReader::convert(const QByteArray& selection,
                                                                const QByteArray& target, QDeadlineTimer deadline) {
    if (!isUsable()) return std::nullopt;
    XErrorTrap trap(display_);
    const Atom selectionAtom = atom(display_, selection);
    const Atom property = atom(display_, "SORANE_SELECTION");
    if (XGetSelectionOwner(display_, selectionAtom) == None) return std::nullopt;
    // Removes anything an earlier conversion left under this name, so it cannot be taken for the
    // new answer.
    XDeleteProperty(display_, window_, property);
    XConvertSelection(display_, selectionAtom, atom(display_, target), property, window_, CurrentTime);
    XFlush(display_);

    XEvent event;
    if (!waitFor(SelectionNotify, 0, deadline, &event)) {
        newWindow();
        return std::nullopt;
    }
    if (event.xselection.property == None) return std::nullopt;  // refused

    auto take = [&](Reply& reply) {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        // Deleting the property as we read it tells an incremental sender to go on.
        if (XGetWindowProperty(display_, window_, property, 0, LONG_MAX / 4, True, AnyPropertyType, &type, &format,
                               &items, &after, &data) != Success)
            return false;
        reply.type = type;
        reply.format = format;
        reply.bytes = itemsAsBytes(data, items, format);
        if (data) XFree(data);
        return true;
    };
    Reply reply;
    if (!take(reply)) return std::nullopt;
    // An INCR reply carries no data, only the announcement; take has just deleted it, which starts
    // the chunks. Its own PropertyNotify preceded the SelectionNotify and was dropped while
    // waiting for that.
    if (reply.type != atom(display_, "INCR")) return reply;

    Reply whole;
    for (;;) {
        // The same deadline covers the whole transfer, not each chunk. Partial data is discarded
        // on a timeout.
        if (!waitFor(PropertyNotify, property, deadline, &event)) {
            newWindow();
            return std::nullopt;
        }
        Reply chunk;
        if (!take(chunk)) return std::nullopt;
        // A zero-length property marks the end of an incremental transfer.
        if (chunk.bytes.isEmpty()) return whole;
        whole.type = chunk.type;
        whole.format = chunk.format;
        whole.bytes += chunk.bytes;
    }
}

std::optional<QList<QByteArray>> XSelectionReader::targets(const QByteArray& selection, QDeadlineTimer deadline) {
    const auto reply = convert(selection, "TARGETS", deadline);
    if (!reply || reply->format != 32) return std::nullopt;
    QList<QByteArray> names;
    XErrorTrap trap(display_);
    // Twelve bytes give offsets 0, 4 and 8; a trailing piece shorter than four bytes is ignored.
    for (qsizetype i = 0; i + 4 <= reply->bytes.size(); i += 4) {
        quint32 value = 0;
        std::memcpy(&value, reply->bytes.constData() + i, 4);
        // The trap from convert has already ended, hence the one above: an invalid atom yields
        // null here and is skipped instead of ending the process.
        if (char* name = XGetAtomName(display_, value)) {
            names << QByteArray(name);
            XFree(name);
        }
    }
    return names;
}

std::optional<QByteArray> XSelectionReader::read(const QByteArray& selection, const QByteArray& target,
                                                 QDeadlineTimer deadline) {
    const auto reply = convert(selection, target, deadline);
    if (!reply) return std::nullopt;
    return reply->bytes;
}

}  // namespace sorane
