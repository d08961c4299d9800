#include "fakes/xvfb_server.h"
#include "platform/linux/selection_reader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <poll.h>

// Xlib defines Bool and Status as macros: after every other header.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace sorane {
namespace {

using namespace std::chrono_literals;

// Another program that owns CLIPBOARD and hands its one type over in pieces (the incremental
// transfer GTK and xclip use above about 256 KiB), on a connection and a thread of its own.
class IncrementalOwner {
public:
    IncrementalOwner(const QByteArray& display, QByteArray type, QByteArray bytes, std::size_t piece)
        : display_(XOpenDisplay(display.constData())), bytes_(std::move(bytes)), piece_(piece) {
        if (!display_) return;
        clipboard_ = XInternAtom(display_, "CLIPBOARD", False);
        targets_ = XInternAtom(display_, "TARGETS", False);
        incr_ = XInternAtom(display_, "INCR", False);
        type_ = XInternAtom(display_, type.constData(), False);
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
        XSetSelectionOwner(display_, clipboard_, window_, CurrentTime);
        owns_ = XGetSelectionOwner(display_, clipboard_) == window_;
        XFlush(display_);
        thread_ = std::thread([this] { serve(); });
    }
    ~IncrementalOwner() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (display_) XCloseDisplay(display_);
    }
    bool owns() const { return owns_; }
    int piecesSent() const { return pieces_; }

private:
    void serve() {
        while (!stop_) {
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
        notify.property = request.property;
        if (request.target == targets_) {
            const Atom offered[] = {targets_, type_};
            XChangeProperty(display_, request.requestor, request.property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(offered), 2);
        } else if (request.target == type_) {
            // The size first, as a lower bound; the pieces follow each deletion of the property.
            XSelectInput(display_, request.requestor, PropertyChangeMask);
            const long size = static_cast<long>(bytes_.size());
            XChangeProperty(display_, request.requestor, request.property, incr_, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&size), 1);
            requestor_ = request.requestor;
            property_ = request.property;
            offset_ = 0;
            sending_ = true;
        } else {
            notify.property = None;
        }
        XSendEvent(display_, request.requestor, False, 0, reinterpret_cast<XEvent*>(&notify));
        XFlush(display_);
    }

    void sendPiece() {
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
    QByteArray bytes_;
    std::size_t piece_;
    Atom clipboard_ = 0, targets_ = 0, incr_ = 0, type_ = 0;
    Window window_ = 0, requestor_ = 0;
    Atom property_ = 0;
    std::size_t offset_ = 0;
    bool sending_ = false;
    bool owns_ = false;
    std::atomic<int> pieces_ = 0;
    std::atomic<bool> stop_ = false;
    std::thread thread_;
};

// A selection larger than one request arrives whole and in order, however many pieces it takes.
TEST(XSelectionReader, ALargeSelectionHandedOverInPiecesArrivesWhole) {
    testing::XvfbServer server;
    if (!server.start()) GTEST_SKIP() << server.error().toStdString();
    QByteArray html(600 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < html.size(); ++i) html[i] = static_cast<char>('a' + i % 23);
    IncrementalOwner owner(server.displayName(), "text/html", html, 64 * 1024);
    ASSERT_TRUE(owner.owns());

    XSelectionReader reader(server.displayName());
    ASSERT_TRUE(reader.isUsable());
    const auto targets = reader.targets("CLIPBOARD", QDeadlineTimer(5s));
    ASSERT_TRUE(targets);
    EXPECT_TRUE(targets->contains("text/html"));
    const std::optional<QByteArray> read = reader.read("CLIPBOARD", "text/html", QDeadlineTimer(10s));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->size(), html.size());
    EXPECT_TRUE(*read == html);
    EXPECT_EQ(owner.piecesSent(), 10);
    EXPECT_EQ(reader.read("CLIPBOARD", "image/png", QDeadlineTimer(5s)), std::nullopt);
}

}  // namespace
}  // namespace sorane
