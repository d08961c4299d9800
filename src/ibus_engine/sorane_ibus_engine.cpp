// The IBus side of text delivery. IBus lets only an engine commit into the field that has the
// focus, so Sorane switches to this engine for the moment of the commit and back to the user's.
// Sorane asks over the IBus bus; this program never decides when to switch.
#include <ibus.h>

#include <cstring>
#include <set>

namespace {

constexpr char busName[] = "com.pelgo.brightfern.vuderoro.IBus";
constexpr char objectPath[] = "/com/pelgo/brightfern/vuderoro";
constexpr char interfaceName[] = "com.pelgo.brightfern.vuderoro.InputMethod";
constexpr char engineName[] = "sorane";

constexpr char introspection[] =
    "<node><interface name='com.pelgo.brightfern.vuderoro.InputMethod'>"
    "<method name='Commit'><arg type='s' name='text' direction='in'/><arg type='s' name='answer' direction='out'/></method>"
    "</interface></node>";

struct SoraneEngine {
    IBusEngine parent;
    bool enabled;
    bool focused;
};
struct SoraneEngineClass {
    IBusEngineClass parent;
};

G_DEFINE_TYPE(SoraneEngine, sorane_engine, IBUS_TYPE_ENGINE)

// The daemon makes one engine per input context it is switched on in.
std::set<SoraneEngine*>& engines() {
    static std::set<SoraneEngine*> all;
    return all;
}

SoraneEngine* sorane(IBusEngine* engine) { return reinterpret_cast<SoraneEngine*>(engine); }

void destroyEngine(IBusObject* object) {
    engines().erase(sorane(IBUS_ENGINE(object)));
    IBUS_OBJECT_CLASS(sorane_engine_parent_class)->destroy(object);
}

// Keys are the user's engine's business: this one is active only for a commit and lets every
// key through to the application.
gboolean processKey(IBusEngine*, guint, guint, guint) { return FALSE; }

static void sorane_engine_class_init(SoraneEngineClass* klass) {
    IBUS_OBJECT_CLASS(klass)->destroy = destroyEngine;
    IBusEngineClass* engine = IBUS_ENGINE_CLASS(klass);
    engine->process_key_event = processKey;
    engine->enable = [](IBusEngine* e) { sorane(e)->enabled = true; };
    engine->disable = [](IBusEngine* e) { sorane(e)->enabled = false; };
    engine->focus_in = [](IBusEngine* e) { sorane(e)->focused = true; };
    engine->focus_out = [](IBusEngine* e) { sorane(e)->focused = false; };
}

static void sorane_engine_init(SoraneEngine* engine) { engines().insert(engine); }

// Answers "delivered", or why not: "noFocus", "secureField", "terminal" for lines into a terminal.
const char* commit(const char* text) {
    for (SoraneEngine* ours : engines()) {
        if (!ours->enabled || !ours->focused) continue;
        IBusEngine* engine = IBUS_ENGINE(ours);
        guint purpose = IBUS_INPUT_PURPOSE_FREE_FORM, hints = 0;
        ibus_engine_get_content_type(engine, &purpose, &hints);
        if (purpose == IBUS_INPUT_PURPOSE_PASSWORD || purpose == IBUS_INPUT_PURPOSE_PIN) return "secureField";
        // A committed line break runs the terminal's line; its paste is guarded.
        if (purpose == IBUS_INPUT_PURPOSE_TERMINAL && std::strpbrk(text, "\r\n")) return "terminal";
        ibus_engine_commit_text(engine, ibus_text_new_from_string(text));
        return "delivered";
    }
    return "noFocus";
}

void methodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
                GDBusMethodInvocation* invocation, gpointer) {
    if (std::strcmp(method, "Commit") != 0) {
        g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "%s", method);
        return;
    }
    const gchar* text = nullptr;
    g_variant_get(parameters, "(&s)", &text);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(s)", commit(text)));
}

IBusComponent* component() {
    IBusComponent* component =
        ibus_component_new(busName, "Sorane", PROJECT_VERSION, "", "Sorane", "", "", "sorane");
    ibus_component_add_engine(component, ibus_engine_desc_new(engineName, "Sorane", "Sorane", "other", "", "Sorane",
                                                              "", "default"));
    return component;
}

}  // namespace

int main(int argc, char** argv) {
    ibus_init();
    IBusBus* bus = ibus_bus_new();
    if (!ibus_bus_is_connected(bus)) {
        g_printerr("sorane-ibus-engine: no IBus daemon answers\n");
        return 1;
    }
    g_signal_connect(bus, "disconnected", G_CALLBACK(ibus_quit), nullptr);
    GDBusConnection* connection = ibus_bus_get_connection(bus);

    IBusFactory* factory = ibus_factory_new(connection);
    ibus_factory_add_engine(factory, engineName, sorane_engine_get_type());

    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection, nullptr);
    static const GDBusInterfaceVTable vtable = {methodCall, nullptr, nullptr, {}};
    g_dbus_connection_register_object(connection, objectPath, g_dbus_node_info_lookup_interface(node, interfaceName),
                                      &vtable, nullptr, nullptr, nullptr);

    // Started by the daemon from our component file, or by hand, which registers the component.
    if (argc > 1 && std::strcmp(argv[1], "--ibus") == 0)
        ibus_bus_request_name(bus, busName, 0);
    else
        ibus_bus_register_component(bus, component());
    ibus_main();
    g_dbus_node_info_unref(node);
    return 0;
}
