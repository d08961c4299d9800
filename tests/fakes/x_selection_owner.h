/*
 * Serves fixed bytes per target to whichever client asks for the selection, so a test can read
 * from a foreign owner. The constructor does all the setup on the calling thread and starts the
 * serving thread last; from then on that thread alone uses the connection, until the destructor
 * has joined it. A request is answered whole, refused, or turned into a transfer that each
 * deletion of the property moves one piece further. Only one such transfer is tracked at a time.
 */
#pragma once

// Another program that owns an X selection with exactly the targets it is given, on a
// connection and a thread of its own. Data larger than a piece is handed over in pieces (the
// incremental transfer GTK and xclip use above about 256 KiB). Header-only.

#include <QByteArray>

#include <algorithm>
#include <atomic>
#include <thread>
#include <utility>
#include <vector>

#include <poll.h>

// Xlib defines Bool and Status as macros: after every other header.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace sorane::testing {

class XSelectionOwner {
public:
    using Targets = std::vector<std::pair<QByteArray, QByteArray>>;  // target name, bytes

    XSelectionOwner(const QByteArray& display, const QByteArray& selection, const Targets& targets,
                    std::size_t piece = 256 * 1024)
        : display_(XOpenDisplay(display.constData())), piece_(piece) {
        // Without a display no thread starts and owns() stays false; the destructor copes with
        // both.
        if (!display_) return;
        selection_ = XInternAtom(display_, selection.constData(), False);
        targetsAtom_ = XInternAtom(display_, "TARGETS", False);
        incr_ = XInternAtom(display_, "INCR", False);
        for (const auto& [name, bytes] : targets) targets_.push_back({XInternAtom(display_, name.constData(), False), bytes});
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
        XSetSelectionOwner(display_, selection_, window_, CurrentTime);
        // Asking the server is a round trip, so the claim has been processed before owns_ is set
        // and before the constructor returns.
        owns_ = XGetSelectionOwner(display_, selection_) == window_;
        XFlush(display_);
        thread_ = std::thread([this] { serve(); });
    }
    ~XSelectionOwner() {
        // The order matters: the thread sees stop_ after about one poll timeout at most when idle,
        // and the connection may close only after the join, as serve() still uses it.
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (display_) XCloseDisplay(display_);
    }
    XSelectionOwner(const XSelectionOwner&) = delete;
    XSelectionOwner& operator=(const XSelectionOwner&) = delete;

    bool owns() const { return owns_; }
    // Pieces of an incremental transfer sent so far, the empty last ones aside.
    int piecesSent() const { return pieces_; }

private:
    void serve() {
        while (!stop_) {
            // Xlib may already hold events it has read from the socket, which poll would not
            // report, so the wait starts only once the queue is empty. The 20 ms limit lets the
            // loop look at stop_ again.
            if (XPending(display_) == 0) {
                pollfd fd{ConnectionNumber(display_), POLLIN, 0};
                poll(&fd, 1, 20);
                continue;
            }
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type == SelectionRequest) answer(event.xselectionrequest);
            else if (event.type == PropertyNotify && event.xproperty.state == PropertyDelete && sending_ &&
                     event.xproperty.window == requestor_ && event.xproperty.atom == property_)
                sendPiece();
        }
    }

    void answer(const XSelectionRequestEvent& request) {
        XSelectionEvent notify{};
        notify.type = SelectionNotify;
        notify.requestor = request.requestor;
        notify.selection = request.selection;
        notify.target = request.target;
        notify.time = request.time;
        // Echoing the property says that the data is there; a refusal below replaces it with None.
        notify.property = request.property;
        const auto offered = std::find_if(targets_.begin(), targets_.end(),
                                          [&](const auto& target) { return target.first == request.target; });
        if (request.target == targetsAtom_) {
            // Format 32 takes an array of C longs, even where a long has 64 bits, and Atom has
            // that size.
            std::vector<Atom> atoms{targetsAtom_};
            for (const auto& target : targets_) atoms.push_back(target.first);
            XChangeProperty(display_, request.requestor, request.property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(atoms.data()), int(atoms.size()));
        } else if (offered == targets_.end()) {
            notify.property = None;
        } else if (std::size_t(offered->second.size()) > piece_) {
            // The size first, as a lower bound; the pieces follow each deletion of the property.
            XSelectInput(display_, request.requestor, PropertyChangeMask);
            const long size = static_cast<long>(offered->second.size());
            XChangeProperty(display_, request.requestor, request.property, incr_, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&size), 1);
            // Keep the place of the reply and a copy of the data for sendPiece(), which runs on
            // later events.
            requestor_ = request.requestor;
            property_ = request.property;
            type_ = offered->first;
            bytes_ = offered->second;
            offset_ = 0;
            sending_ = true;
        } else {
            XChangeProperty(display_, request.requestor, request.property, offered->first, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(offered->second.constData()),
                            int(offered->second.size()));
        }
        // Sent after the property is written, since the requestor may read it as soon as the
        // notice arrives.
        XSendEvent(display_, request.requestor, False, 0, reinterpret_cast<XEvent*>(&notify));
        XFlush(display_);
    }

    void sendPiece() {
        // With a piece of 4 and 10 bytes of data, successive calls send 4, 4, 2 and 0 bytes, and
        // pieces_ ends at 3.
        const std::size_t n = std::min(piece_, static_cast<std::size_t>(bytes_.size()) - offset_);
        // The last piece is empty: it ends the transfer.
        XChangeProperty(display_, requestor_, property_, type_, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(bytes_.constData() + offset_), static_cast<int>(n));
        XFlush(display_);
        offset_ += n;
        if (n == 0) sending_ = false;
        else ++pieces_;
    }

    Display* display_ = nullptr;
    std::size_t piece_;
    Atom selection_ = 0, targetsAtom_ = 0, incr_ = 0, type_ = 0;
    std::vector<std::pair<Atom, QByteArray>> targets_;
    Window window_ = 0, requestor_ = 0;
    Atom property_ = 0;
    QByteArray bytes_;
    std::size_t offset_ = 0;
    bool sending_ = false;
    bool owns_ = false;
    std::atomic<int> pieces_ = 0;
    std::atomic<bool> stop_ = false;
    std::thread thread_;
};

}  // namespace sorane::testing
