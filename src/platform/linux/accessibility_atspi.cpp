#include "platform/linux/accessibility_atspi.h"

#include "core/log.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>

#include <atspi/atspi.h>

// Xlib defines Bool and Status as macros: after every Qt header.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

namespace sorane {
namespace {

const QString busService = QStringLiteral("org.a11y.Bus");
const QString busPath = QStringLiteral("/org/a11y/bus");
const QString statusInterface = QStringLiteral("org.a11y.Status");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
constexpr int busTimeoutMs = 500;

// Keeps the last read's error apart from the next.
struct Error {
    GError* error = nullptr;
    ~Error() {
        if (error) g_error_free(error);
    }
    GError** operator&() { return &error; }
    explicit operator bool() const { return error != nullptr; }
};

template <typename T>
struct Ref {
    T* object = nullptr;
    explicit Ref(T* o) : object(o) {}
    ~Ref() {
        if (object) g_object_unref(object);
    }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    explicit operator bool() const { return object != nullptr; }
};

class AtspiElement final : public AccessibleElement {
public:
    explicit AtspiElement(AtspiAccessible* object) : object_(ATSPI_ACCESSIBLE(g_object_ref(object))) {}
    ~AtspiElement() override { g_object_unref(object_); }
    AtspiElement(const AtspiElement&) = delete;
    AtspiElement& operator=(const AtspiElement&) = delete;
    AtspiAccessible* object() const { return object_; }

private:
    AtspiAccessible* object_;
};

bool hasState(AtspiAccessible* object, AtspiStateType state) {
    AtspiStateSet* set = atspi_accessible_get_state_set(object);
    if (!set) return false;
    const bool has = atspi_state_set_contains(set, state);
    g_object_unref(set);
    return has;
}

bool isContainerRole(AtspiRole role) {
    return role == ATSPI_ROLE_APPLICATION || role == ATSPI_ROLE_FRAME || role == ATSPI_ROLE_WINDOW ||
           role == ATSPI_ROLE_DIALOG || role == ATSPI_ROLE_DESKTOP_FRAME;
}

bool isWindowRole(AtspiRole role) {
    return role == ATSPI_ROLE_FRAME || role == ATSPI_ROLE_WINDOW || role == ATSPI_ROLE_DIALOG;
}

AtspiRole roleOf(AtspiAccessible* object) {
    Error error;
    const AtspiRole role = atspi_accessible_get_role(object, &error);
    return error ? ATSPI_ROLE_INVALID : role;
}

// Depth-first search for the focused widget; bounded so that a huge or cyclic tree cannot stall us.
// An inactive window keeps its own focused widget: only the active window's counts. The window
// is the top-level one: toolkits nest frames inside it (a text editor's view under frames of
// its own), and only the outermost says it is active.
// More than the widget itself may say it is focused: Qt says so of every widget whose focus
// proxy has the focus, both of panes that hand their focus on to a widget inside (KWrite's around
// its view, the view around its text area) and of a scroll area's viewport, which hands it back;
// and of the current tab of a hidden tab bar. The one is the innermost focused element that
// shows and takes the focus itself; one that does not take it, then one that does not show, only
// when nothing else is focused.
struct FocusSearch {
    int budget = 5000;
    // The first of each kind that falls short.
    AtspiAccessible* passedOn = nullptr;
    AtspiAccessible* hidden = nullptr;
    FocusSearch() = default;
    FocusSearch(const FocusSearch&) = delete;
    FocusSearch& operator=(const FocusSearch&) = delete;
    ~FocusSearch() {
        if (passedOn) g_object_unref(passedOn);
        if (hidden) g_object_unref(hidden);
    }
    AtspiAccessible* best() const {
        AtspiAccessible* found = passedOn ? passedOn : hidden;
        return found ? ATSPI_ACCESSIBLE(g_object_ref(found)) : nullptr;
    }
};

void keepFirst(AtspiAccessible*& kept, AtspiAccessible* object) {
    if (!kept) kept = ATSPI_ACCESSIBLE(g_object_ref(object));
}

AtspiAccessible* findFocused(AtspiAccessible* object, int depth, FocusSearch& search, bool inWindow = false) {
    if (depth > 40 || --search.budget < 0) return nullptr;
    Error error;
    const AtspiRole role = atspi_accessible_get_role(object, &error);
    if (error) return nullptr;
    bool focused = false;
    if (!isContainerRole(role) && hasState(object, ATSPI_STATE_FOCUSED)) {
        if (!hasState(object, ATSPI_STATE_SHOWING))
            keepFirst(search.hidden, object);
        else if (!hasState(object, ATSPI_STATE_FOCUSABLE))
            keepFirst(search.passedOn, object);
        else
            focused = true;
    }
    if (isWindowRole(role) && !inWindow) {
        if (!hasState(object, ATSPI_STATE_ACTIVE)) return nullptr;
        inWindow = true;
    }
    Error countError;
    const gint count = atspi_accessible_get_child_count(object, &countError);
    for (gint i = 0; !countError && i < count && i < 2000 && search.budget > 0; ++i) {
        Error childError;
        Ref<AtspiAccessible> child(atspi_accessible_get_child_at_index(object, i, &childError));
        if (childError || !child) continue;
        if (AtspiAccessible* found = findFocused(child.object, depth + 1, search, inWindow)) return found;
    }
    return focused ? ATSPI_ACCESSIBLE(g_object_ref(object)) : nullptr;
}

// The top-level window an element belongs to (the outermost window above it), or null.
AtspiAccessible* windowOf(AtspiAccessible* object) {
    AtspiAccessible* outermost = nullptr;
    AtspiAccessible* current = ATSPI_ACCESSIBLE(g_object_ref(object));
    for (int depth = 0; current && depth < 60; ++depth) {
        Error error;
        const AtspiRole role = atspi_accessible_get_role(current, &error);
        if (error || role == ATSPI_ROLE_APPLICATION || role == ATSPI_ROLE_DESKTOP_FRAME) break;
        if (isWindowRole(role)) {
            if (outermost) g_object_unref(outermost);
            outermost = ATSPI_ACCESSIBLE(g_object_ref(current));
        }
        Error parentError;
        AtspiAccessible* parent = atspi_accessible_get_parent(current, &parentError);
        g_object_unref(current);
        current = parentError ? nullptr : parent;
    }
    if (current) g_object_unref(current);
    return outermost;
}

bool inActiveWindow(AtspiAccessible* object) {
    AtspiAccessible* window = windowOf(object);
    if (!window) return true;  // nothing says otherwise
    const bool active = hasState(window, ATSPI_STATE_ACTIVE);
    g_object_unref(window);
    return active;
}

// Chromium and the applications built on it show their content only when accessibility was on
// as they started; otherwise their active window is there and empty.
std::optional<QString> activeChromiumApplication(AtspiAccessible* desktop) {
    Error countError;
    const gint apps = atspi_accessible_get_child_count(desktop, &countError);
    for (gint i = 0; !countError && i < apps && i < 200; ++i) {
        Error error;
        Ref<AtspiAccessible> app(atspi_accessible_get_child_at_index(desktop, i, &error));
        if (error || !app) continue;
        Error toolkitError;
        gchar* toolkit = atspi_accessible_get_toolkit_name(app.object, &toolkitError);
        const bool chromium = !toolkitError && toolkit && QByteArray(toolkit) == "Chromium";
        g_free(toolkit);
        if (!chromium) continue;
        Error framesError;
        const gint frames = atspi_accessible_get_child_count(app.object, &framesError);
        for (gint j = 0; !framesError && j < frames && j < 50; ++j) {
            Error frameError;
            Ref<AtspiAccessible> frame(atspi_accessible_get_child_at_index(app.object, j, &frameError));
            if (frameError || !frame || !hasState(frame.object, ATSPI_STATE_ACTIVE)) continue;
            Error nameError;
            gchar* name = atspi_accessible_get_name(app.object, &nameError);
            QString result = name ? QString::fromUtf8(name) : QString();
            g_free(name);
            return result;
        }
    }
    return std::nullopt;
}

AtspiAccessible* objectOf(const ElementHandle& element) {
    auto* atspi = dynamic_cast<AtspiElement*>(element.get());
    return atspi ? atspi->object() : nullptr;
}

// The element's text interface, unless it is a password field or has none.
AtspiText* readableText(AtspiAccessible* object) {
    if (!object) return nullptr;
    Error error;
    const AtspiRole role = atspi_accessible_get_role(object, &error);
    if (error || role == ATSPI_ROLE_PASSWORD_TEXT) return nullptr;
    return atspi_accessible_get_text_iface(object);
}

std::optional<QString> wholeText(AtspiText* text, gint& characterCount) {
    Error countError;
    characterCount = atspi_text_get_character_count(text, &countError);
    if (countError || characterCount < 0) return std::nullopt;
    Error error;
    gchar* utf8 = atspi_text_get_text(text, 0, -1, &error);
    if (error || !utf8) {
        g_free(utf8);
        return std::nullopt;
    }
    QString result = QString::fromUtf8(utf8);
    g_free(utf8);
    return result;
}

// LibreOffice gives each paragraph of a document an object of its own: the paragraphs around
// the focused one, joined by line breaks, are the field, with that paragraph's start in it.
struct Document {
    QString text;
    qsizetype paragraphStart = -1;
};

std::optional<Document> documentAround(AtspiAccessible* paragraph) {
    constexpr gint around = 200;
    if (roleOf(paragraph) != ATSPI_ROLE_PARAGRAPH) return std::nullopt;
    Error parentError;
    Ref<AtspiAccessible> parent(atspi_accessible_get_parent(paragraph, &parentError));
    if (parentError || !parent || roleOf(parent.object) != ATSPI_ROLE_DOCUMENT_TEXT) return std::nullopt;
    Error indexError, countError;
    const gint index = atspi_accessible_get_index_in_parent(paragraph, &indexError);
    const gint count = atspi_accessible_get_child_count(parent.object, &countError);
    if (indexError || countError || index < 0 || index >= count) return std::nullopt;
    Document document;
    for (gint i = std::max(0, index - around); i < std::min(count, index + around + 1); ++i) {
        Error childError;
        Ref<AtspiAccessible> child(atspi_accessible_get_child_at_index(parent.object, i, &childError));
        AtspiText* raw = childError || !child ? nullptr : readableText(child.object);
        if (!raw) {
            if (i == index) return std::nullopt;
            continue;
        }
        Ref<AtspiText> text(raw);
        gint characters = 0;
        const std::optional<QString> part = wholeText(text.object, characters);
        if (!part) {
            if (i == index) return std::nullopt;
            continue;
        }
        if (i > std::max(0, index - around)) document.text += u'\n';
        if (i == index) document.paragraphStart = document.text.size();
        document.text += *part;
    }
    return document;
}

void focusEvent(AtspiEvent* event, void* self);

}  // namespace

AtspiAccessibility::AtspiAccessibility(const QByteArray& displayName) : displayName_(displayName) {}

AtspiAccessibility::~AtspiAccessibility() {
    if (listener_) {
        atspi_event_listener_deregister(listener_, "object:state-changed:focused", nullptr);
        g_object_unref(listener_);
    }
    if (focused_) g_object_unref(focused_);
    if (display_) XCloseDisplay(display_);
}

bool AtspiAccessibility::xOffersInputExtensions() {
    if (extensionsChecked_) return extensionsPresent_;
    const QByteArray name = displayName_.isEmpty() ? qgetenv("DISPLAY") : displayName_;
    if (name.isEmpty()) {
        if (!noDisplayLogged_) {
            noDisplayLogged_ = true;
            if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
                log::info("Wayland のセッションで X ディスプレイがない: キーの検知と貼り付けはまだできない");
            else
                log::info("X ディスプレイがない: キーの検知と貼り付けはできない");
        }
        return false;
    }
    if (!display_) display_ = XOpenDisplay(name.constData());
    if (!display_) return false;  // asked again next time: the server may come up later
    extensionsChecked_ = true;
    int event = 0, error = 0, major = 0, minor = 0;
    const bool xtest = XTestQueryExtension(display_, &event, &error, &major, &minor);
    int opcode = 0;
    bool xinput = XQueryExtension(display_, "XInputExtension", &opcode, &event, &error);
    if (xinput) {
        int xiMajor = 2, xiMinor = 2;
        xinput = XIQueryVersion(display_, &xiMajor, &xiMinor) == Success && (xiMajor > 2 || xiMinor >= 2);
    }
    extensionsPresent_ = xtest && xinput;
    return extensionsPresent_;
}

bool AtspiAccessibility::isTrusted() {
    if (!xOffersInputExtensions()) return false;
    QDBusMessage get = QDBusMessage::createMethodCall(busService, busPath, propertiesInterface, QStringLiteral("Get"));
    get << statusInterface << QStringLiteral("IsEnabled");
    const QDBusMessage reply = QDBusConnection::sessionBus().call(get, QDBus::Block, busTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) return false;
    const QVariant value = reply.arguments().first().value<QDBusVariant>().variant();
    return value.metaType() == QMetaType::fromType<bool>() && value.toBool();
}

void AtspiAccessibility::promptForTrust() {
    QDBusMessage set = QDBusMessage::createMethodCall(busService, busPath, propertiesInterface, QStringLiteral("Set"));
    set << statusInterface << QStringLiteral("IsEnabled") << QVariant::fromValue(QDBusVariant(true));
    QDBusConnection::sessionBus().call(set, QDBus::Block, busTimeoutMs);
}

bool AtspiAccessibility::busReady() {
    if (atspiState_ != 0) return atspiState_ > 0;
    // Without the bus libatspi only complains; find out first.
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    if (!bus || !bus->isServiceRegistered(busService).value()) return false;  // tried again next time
    const int status = atspi_init();
    if (status != 0 && status != 1) {
        atspiState_ = -1;
        return false;
    }
    atspi_set_timeout(busTimeoutMs, 3000);
    listener_ = atspi_event_listener_new(focusEvent, this, nullptr);
    if (!atspi_event_listener_register(listener_, "object:state-changed:focused", nullptr)) {
        g_object_unref(listener_);
        listener_ = nullptr;
    }
    atspiState_ = 1;
    return true;
}

void AtspiAccessibility::onFocusEvent(AtspiAccessible* source, bool focused) {
    if (!source) return;
    if (focused) {
        if (focused_) g_object_unref(focused_);
        focused_ = ATSPI_ACCESSIBLE(g_object_ref(source));
    } else if (focused_ == source) {
        g_object_unref(focused_);
        focused_ = nullptr;
    }
}

namespace {
void focusEvent(AtspiEvent* event, void* self) {
    static_cast<AtspiAccessibility*>(self)->onFocusEvent(event->source, event->detail1 != 0);
    g_boxed_free(ATSPI_TYPE_EVENT, event);
}
}  // namespace

ElementHandle AtspiAccessibility::focusedElement() {
    if (!busReady()) return nullptr;
    // The focus events keep the answer current; the walk is for the first call and for focus
    // that moved without an event reaching us.
    if (focused_ && hasState(focused_, ATSPI_STATE_FOCUSED) && inActiveWindow(focused_))
        return std::make_shared<AtspiElement>(focused_);
    Ref<AtspiAccessible> desktop(atspi_get_desktop(0));
    if (!desktop) return nullptr;
    FocusSearch search;
    AtspiAccessible* found = findFocused(desktop.object, 0, search);
    if (!found) found = search.best();
    if (!found) {
        if (const auto app = activeChromiumApplication(desktop.object); app && !chromiumLogged_.contains(*app)) {
            chromiumLogged_ << *app;
            log::info("読み返せない: %{public}s はアクセシビリティを有効にして起動したときだけ入力欄を見せる "
                      "(--force-renderer-accessibility)",
                      {*app});
        }
        return nullptr;
    }
    if (focused_) g_object_unref(focused_);
    focused_ = found;
    return std::make_shared<AtspiElement>(focused_);
}

std::optional<qsizetype> AtspiAccessibility::toUtf16(qsizetype offset, const QString& text, qsizetype characterCount) {
    if (offset < 0 || offset > characterCount) return std::nullopt;
    if (characterCount == text.size()) return offset;
    qsizetype codePoints = 0;
    qsizetype utf16 = -1;
    for (qsizetype i = 0; i <= text.size(); ++codePoints) {
        if (codePoints == offset) utf16 = i;
        if (i == text.size()) break;
        i += (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) ? 2 : 1;
    }
    // VTE counts the UTF-8 bytes of its text but places the caret in code points.
    if (codePoints != characterCount && characterCount != text.toUtf8().size()) return std::nullopt;
    return utf16 >= 0 ? std::optional<qsizetype>(utf16) : std::nullopt;
}

std::optional<qsizetype> AtspiAccessibility::selectedLocationUtf16(const ElementHandle& element) {
    if (atspiState_ <= 0) return std::nullopt;
    AtspiText* raw = readableText(objectOf(element));
    if (!raw) return std::nullopt;
    Ref<AtspiText> text(raw);
    gint location = -1;
    Error selectionsError;
    const gint selections = atspi_text_get_n_selections(text.object, &selectionsError);
    if (!selectionsError && selections > 0) {
        Error error;
        if (AtspiRange* range = atspi_text_get_selection(text.object, 0, &error)) {
            location = std::min(range->start_offset, range->end_offset);
            g_free(range);
        }
    }
    if (location < 0) {
        Error error;
        location = atspi_text_get_caret_offset(text.object, &error);
        if (error || location < 0) return std::nullopt;
    }
    gint count = 0;
    const std::optional<QString> whole = wholeText(text.object, count);
    if (!whole) return std::nullopt;
    const std::optional<qsizetype> caret = toUtf16(location, *whole, count);
    if (!caret) return std::nullopt;
    if (const auto document = documentAround(objectOf(element))) return document->paragraphStart + *caret;
    return caret;
}

std::optional<QString> AtspiAccessibility::text(const ElementHandle& element) {
    if (atspiState_ <= 0) return std::nullopt;
    AtspiText* raw = readableText(objectOf(element));
    if (!raw) return std::nullopt;
    Ref<AtspiText> text(raw);
    if (const auto document = documentAround(objectOf(element))) return document->text;
    gint count = 0;
    std::optional<QString> whole = wholeText(text.object, count);
    // A terminal's screen ends in the blank lines below the prompt.
    if (whole && roleOf(objectOf(element)) == ATSPI_ROLE_TERMINAL)
        while (whole->endsWith(u'\n')) whole->chop(1);
    return whole;
}

bool AtspiAccessibility::isTerminalScreen(const ElementHandle& element) {
    AtspiAccessible* object = atspiState_ > 0 ? objectOf(element) : nullptr;
    return object && roleOf(object) == ATSPI_ROLE_TERMINAL;
}

}  // namespace sorane
