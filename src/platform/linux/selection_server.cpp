/*
 * Serves X selection requests directly over xcb. handle() passes a request to answerRequest(),
 * which asks the lookup for an offer, has convert() store the data as a property on the
 * requestor's window, and then sends the notice that tells the requestor where it is. Data above
 * one piece becomes an entry in transfers_, and from then on the reader sets the pace: each
 * deletion of the property makes sendPiece() store the next part, while a timer clears out readers
 * that stall. owners_ is filled from XFixes notices and decides which requests are too old, so
 * handle() must be given those events as well.
 */
#include "platform/linux/selection_server.h"

#include <QTimer>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>

namespace sorane {
namespace {

// The XFixes extension's notice of a new selection owner, as it comes over the wire.
struct XFixesSelectionNotify {
    // Order and widths follow the wire layout, 1 + 1 + 2 + 5 * 4 + 8 = 32 bytes, because handle()
    // copies the raw event straight over this struct.
    uint8_t responseType;
    uint8_t subtype;
    uint16_t sequence;
    uint32_t window, owner, selection, timestamp, selectionTimestamp;
    uint8_t pad[8];
};
static_assert(sizeof(XFixesSelectionNotify) == 32);

// Steady rather than wall time, so that setting the system clock neither ends a transfer early nor
// keeps a stalled one.
qint64 nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

XSelectionServer::XSelectionServer(xcb_connection_t* connection, Lookup lookup)
    : connection_(connection), lookup_(std::move(lookup)) {
    // One piece, with its request's header, must fit in the largest request the server takes.
    const qsizetype largestRequest = qsizetype(xcb_get_maximum_request_length(connection_)) * 4;
    // The limit comes in units of four bytes. At 65535 units it is 262140 bytes; less the 24 of
    // the header that leaves 262116, just under largestPiece, so the request limit decides. With a
    // larger limit the piece is 262144.
    piece_ = std::min<qsizetype>(largestPiece, (largestRequest - qsizetype(sizeof(xcb_change_property_request_t))) & ~3);
    static const char xfixes[] = "XFIXES";
    if (auto* reply = xcb_query_extension_reply(connection_, xcb_query_extension(connection_, sizeof xfixes - 1, xfixes),
                                                nullptr)) {
        // Without the extension xfixesEvent_ stays -1 and owners_ stays empty: TIMESTAMP is then
        // refused and no request counts as too old.
        if (reply->present) xfixesEvent_ = reply->first_event;  // its selection notice is the first
        free(reply);
    }
}

XSelectionServer::~XSelectionServer() = default;

// The first use of a name waits for the server's reply; later ones come from the cache, which is
// filled in both directions. A failure gives XCB_ATOM_NONE and is not cached, so the next call
// asks again.
quint32 XSelectionServer::atom(const QByteArray& name) {
    const auto known = atoms_.constFind(name);
    if (known != atoms_.constEnd()) return *known;
    quint32 value = XCB_ATOM_NONE;
    if (auto* reply = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, uint16_t(name.size()), name.constData()), nullptr)) {
        value = reply->atom;
        free(reply);
    }
    if (value != XCB_ATOM_NONE) {
        atoms_.insert(name, value);
        names_.insert(value, name);
    }
    return value;
}

// The reverse of atom(), sharing its two caches. An atom the server does not know gives an empty
// name, which convert() treats as a refusal.
QByteArray XSelectionServer::nameOf(quint32 value) {
    const auto known = names_.constFind(value);
    if (known != names_.constEnd()) return *known;
    QByteArray name;
    if (auto* reply = xcb_get_atom_name_reply(connection_, xcb_get_atom_name(connection_, value), nullptr)) {
        name = QByteArray(xcb_get_atom_name_name(reply), xcb_get_atom_name_name_length(reply));
        free(reply);
    }
    if (!name.isEmpty()) {
        names_.insert(value, name);
        atoms_.insert(name, value);
    }
    return name;
}

bool XSelectionServer::handle(const void* raw) {
    const auto* event = static_cast<const xcb_generic_event_t*>(raw);
    // The top bit only marks an event that another client sent with SendEvent; the type is in the
    // other seven.
    const int type = event->response_type & 0x7f;
    if (type == XCB_SELECTION_REQUEST) return answerRequest(raw);
    if (type == XCB_PROPERTY_NOTIFY) {
        const auto* notify = static_cast<const xcb_property_notify_event_t*>(raw);
        if (notify->state != XCB_PROPERTY_DELETE) return false;
        // The reader took the last piece: the next one.
        for (Transfer& transfer : transfers_) {
            if (transfer.requestor != notify->window || transfer.property != notify->atom) continue;
            sendPiece(transfer);
            break;
        }
        // Erases from transfers_, so it has to wait until the loop has let go of its reference. It
        // also removes the transfer whose empty last piece has just been sent.
        dropStaleTransfers();
        return false;
    }
    if (xfixesEvent_ >= 0 && type == xfixesEvent_) {
        XFixesSelectionNotify notify;
        std::memcpy(&notify, raw, sizeof notify);
        owners_.insert(notify.selection, {notify.owner, notify.selectionTimestamp});
    }
    return false;
}

// Returns true as soon as the lookup has made an offer, even if the conversion is then refused:
// the requestor gets its one notice here, with property None for a refusal, and Qt must not send a
// second.
bool XSelectionServer::answerRequest(const void* raw) {
    const auto* request = static_cast<const xcb_selection_request_event_t*>(raw);
    QByteArray selection;
    if (request->selection == XCB_ATOM_PRIMARY) selection = "PRIMARY";
    else if (request->selection == atom("CLIPBOARD")) selection = "CLIPBOARD";
    else return false;
    const std::optional<Offer> offer = lookup_(selection);
    if (!offer) return false;

    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request->time;
    notify.requestor = request->requestor;
    notify.selection = request->selection;
    notify.target = request->target;
    notify.property = XCB_NONE;
    // A request made before we took the selection asks for what was there then.
    const auto owner = owners_.constFind(request->selection);
    // With ownership since 5000, a request stamped 4000 is refused and one stamped 5000 is served.
    // XCB_CURRENT_TIME carries no time to compare, so it passes, as does a request naming an owner
    // other than the recorded one.
    const bool tooOld = owner != owners_.constEnd() && owner->first == request->owner &&
                        request->time != XCB_CURRENT_TIME && request->time < owner->second;
    if (!tooOld) {
        if (request->target == atom("MULTIPLE")) {
            if (request->property != XCB_NONE &&
                convertMultiple(*offer, request->requestor, request->property, request->selection))
                notify.property = request->property;
        } else {
            // A client of the old protocol names no property: the target is the property.
            const quint32 property = request->property == XCB_NONE ? request->target : request->property;
            if (convert(*offer, request->requestor, request->target, property, request->selection))
                notify.property = property;
        }
    }
    // SendEvent reads 32 bytes but the notice struct is shorter, so it goes through a zeroed
    // buffer of full size.
    char event[32] = {};
    std::memcpy(event, &notify, sizeof notify);
    // A requestor that went away is no error of ours.
    xcb_discard_reply(connection_,
                      xcb_send_event_checked(connection_, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT, event).sequence);
    xcb_flush(connection_);
    return true;
}

// Stores one target's data in the requestor's property. True means that the request was sent, or
// that a transfer in pieces has begun; false means that nothing was written, and the caller
// reports the refusal.
bool XSelectionServer::convert(const Offer& offer, quint32 requestor, quint32 target, quint32 property,
                               quint32 selection) {
    if (target == XCB_NONE || property == XCB_NONE) return false;
    auto change = [&](quint32 type, uint8_t format, uint32_t items, const void* data) {
        // Checked and then discarded, so that an error such as a window already gone is dropped
        // instead of turning up in the event queue. Items are counted in units of the format, and
        // for format 32 xcb takes four bytes each.
        xcb_discard_reply(connection_, xcb_change_property_checked(connection_, XCB_PROP_MODE_REPLACE, requestor,
                                                                   property, type, format, items, data)
                                           .sequence);
    };
    if (target == atom("TARGETS")) {
        std::vector<quint32> atoms;
        for (const QByteArray& name : offer.targets)
            if (const quint32 value = atom(name)) atoms.push_back(value);
        for (const char* own : {"TARGETS", "MULTIPLE", "TIMESTAMP"}) atoms.push_back(atom(own));
        change(XCB_ATOM_ATOM, 32, uint32_t(atoms.size()), atoms.data());
        return true;
    }
    if (target == atom("TIMESTAMP")) {
        const auto owner = owners_.constFind(selection);
        if (owner == owners_.constEnd() || owner->second == XCB_CURRENT_TIME) return false;
        const quint32 time = owner->second;
        change(XCB_ATOM_INTEGER, 32, 1, &time);
        return true;
    }
    const QByteArray name = nameOf(target);
    // Only names listed in the offer reach its data function; other targets are refused even if it
    // could produce them.
    if (name.isEmpty() || !offer.targets.contains(name)) return false;
    const std::optional<QByteArray> bytes = offer.data(name);
    if (!bytes) return false;
    if (bytes->size() <= piece_) {
        change(target, 8, uint32_t(bytes->size()), bytes->constData());
        return true;
    }
    // In pieces: the size first, as a lower bound, then a piece each time the reader deletes the
    // property, and an empty piece at the end.
    std::erase_if(transfers_, [&](const Transfer& t) { return t.requestor == requestor && t.property == property; });
    // Must precede the INCR property: the reader may delete that at once, and without this mask
    // the deletion would go unheard and the first piece would never be sent.
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_discard_reply(connection_,
                      xcb_change_window_attributes_checked(connection_, requestor, XCB_CW_EVENT_MASK, &mask).sequence);
    const auto size = uint32_t(std::min<qsizetype>(bytes->size(), UINT32_MAX));
    change(atom("INCR"), 32, 1, &size);
    // With pieces of 262144, 600000 bytes go as 262144, 262144, 75712 and an empty one, each after
    // a deletion. An earlier transfer on the same property had to be erased first, since handle()
    // serves the first match only.
    transfers_.push_back({requestor, property, target, *bytes, 0, nowMs()});
    scheduleCheck();
    return true;
}

// The property holds pairs of target and property, each converted on its own. True means that the
// list could be read, even if every pair in it was refused.
bool XSelectionServer::convertMultiple(const Offer& offer, quint32 requestor, quint32 property, quint32 selection) {
    auto* reply = xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, requestor, property, XCB_GET_PROPERTY_TYPE_ANY, 0, UINT32_MAX / 4),
        nullptr);
    if (!reply) return false;
    // A pair is two atoms of four bytes, so 16 bytes are two pairs and 12 are malformed. A
    // property that does not exist comes back with format 0 and fails here too.
    const bool pairs = reply->format == 32 && xcb_get_property_value_length(reply) % 8 == 0;
    std::vector<quint32> list;
    const quint32 type = reply->type;
    if (pairs) {
        list.resize(std::size_t(xcb_get_property_value_length(reply)) / 4);
        std::memcpy(list.data(), xcb_get_property_value(reply), list.size() * 4);
    }
    free(reply);
    if (!pairs) return false;
    // Each conversion that fails is told by its property set to None.
    bool refused = false;
    for (std::size_t i = 0; i + 1 < list.size(); i += 2) {
        // A MULTIPLE inside the list is refused; it is never expanded in turn.
        if (list[i] != atom("MULTIPLE") && convert(offer, requestor, list[i], list[i + 1], selection)) continue;
        list[i + 1] = XCB_NONE;
        refused = true;
    }
    if (refused)
        xcb_discard_reply(connection_, xcb_change_property_checked(connection_, XCB_PROP_MODE_REPLACE, requestor,
                                                                   property, type, 32, uint32_t(list.size()), list.data())
                                           .sequence);
    return true;
}

// Sends whatever is left, up to one piece. Once sent has reached the size, n is 0 and the empty
// property tells the reader that the data is complete.
void XSelectionServer::sendPiece(Transfer& transfer) {
    const qsizetype n = std::min(piece_, transfer.bytes.size() - transfer.sent);
    xcb_discard_reply(connection_,
                      xcb_change_property_checked(connection_, XCB_PROP_MODE_REPLACE, transfer.requestor,
                                                  transfer.property, transfer.type, 8, uint32_t(n),
                                                  transfer.bytes.constData() + transfer.sent)
                          .sequence);
    transfer.sent += n;
    transfer.lastActivity = nowMs();
    // Zero is the mark for a finished transfer, which dropStaleTransfers() removes whatever the
    // time.
    if (n == 0) transfer.lastActivity = 0;  // the empty piece was the last: done
    xcb_flush(connection_);
}

void XSelectionServer::dropStaleTransfers() {
    const qint64 now = nowMs();
    std::vector<quint32> ended;
    std::erase_if(transfers_, [&](const Transfer& t) {
        if (t.lastActivity != 0 && now - t.lastActivity < transferTimeoutMs) return false;
        ended.push_back(t.requestor);
        return true;
    });
    // Stop hearing of the reader's properties once no transfer to it is left.
    for (quint32 requestor : ended) {
        // The event mask belongs to the window, not to one property, so clearing it while another
        // transfer to the same requestor runs would stall that one.
        if (std::any_of(transfers_.begin(), transfers_.end(), [&](const Transfer& t) { return t.requestor == requestor; }))
            continue;
        const uint32_t none = XCB_EVENT_MASK_NO_EVENT;
        xcb_discard_reply(connection_,
                          xcb_change_window_attributes_checked(connection_, requestor, XCB_CW_EVENT_MASK, &none).sequence);
    }
    if (!ended.empty()) xcb_flush(connection_);
}

// Covers readers that stop deleting the property, since no event would then lead to
// dropStaleTransfers(). One timer serves all transfers.
void XSelectionServer::scheduleCheck() {
    if (checkPending_) return;
    checkPending_ = true;
    // The extra 100 ms lets a transfer that was idle from the start be past its limit at the first
    // check. One that last moved 200 ms in has been idle for 4900 ms at 5100, and goes at the
    // following check. context_ is a member, so destroying the server cancels the callback that
    // holds this.
    QTimer::singleShot(transferTimeoutMs + 100, &context_, [this] {
        // Cleared first, or the scheduleCheck() below would return without setting a new timer.
        checkPending_ = false;
        dropStaleTransfers();
        if (!transfers_.empty()) scheduleCheck();
    });
}

}  // namespace sorane
