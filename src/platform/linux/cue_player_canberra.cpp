/*
 * Queues cue sounds for a worker thread that plays them through libcanberra. play() turns a cue
 * into a file and a request, puts it on the queue in the shared State and wakes run(), which takes
 * one request at a time and hands it to a context it keeps between sounds. The State's mutex
 * guards the queue and both flags; the destructor sets stopping under it and reads busy to choose
 * between joining and detaching. A separate function looks up GNOME's switch, in the form
 * eventSoundsOn takes.
 */
#include "platform/linux/cue_player_canberra.h"

#include "app/shipped_data.h"

#include <QFileInfo>

#include <canberra.h>
#include <gio/gio.h>

namespace sorane {
namespace {

// Counts waiting requests only, since run() pops one before playing it: with one in hand and four
// queued, the next play() answers false.
constexpr std::size_t queueLimit = 4;

struct Finished {
    CanberraCuePlayer::Done done;
};

void finished(ca_context*, uint32_t, int result, void* userdata) {
    std::unique_ptr<Finished> box(static_cast<Finished*>(userdata));
    if (box->done) box->done(result);
}

}  // namespace

CanberraCuePlayer::CanberraCuePlayer() : CanberraCuePlayer(Options{}) {}

CanberraCuePlayer::CanberraCuePlayer(Options options) : options_(std::move(options)) {
    thread_ = std::thread(&CanberraCuePlayer::run, state_);
}

CanberraCuePlayer::~CanberraCuePlayer() {
    bool stuck = false;
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
        state_->queue.clear();
        // busy is false only while run() waits or is about to, and there it sees stopping and
        // ends, so it can be joined.
        stuck = state_->busy;
    }
    state_->wake.notify_all();
    // A thread stuck in a server that does not answer is left to the end of the process.
    if (stuck) thread_.detach();
    else thread_.join();
}

QString CanberraCuePlayer::fileFor(Cue cue) const {
    const QString name = cue == Cue::start ? QStringLiteral("start.oga") : QStringLiteral("stop.oga");
    if (options_.soundsFolder.isEmpty()) return shippedDataFile(QStringLiteral("sounds/") + name);
    const QString file = options_.soundsFolder + u'/' + name;
    return QFileInfo(file).isFile() ? file : QString();
}

void CanberraCuePlayer::play(Cue cue) { play(cue, {}); }

// When this answers false, done is dropped uncalled; so is the done of a request still queued when
// the destructor clears the queue.
bool CanberraCuePlayer::play(Cue cue, Done done) {
    if (options_.eventSoundsOn && !options_.eventSoundsOn()) return false;
    const QString file = fileFor(cue);
    if (file.isEmpty()) return false;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->stopping || state_->queue.size() >= queueLimit) return false;
        state_->queue.push_back({file, cue == Cue::start ? 1 : 2, std::move(done)});
    }
    state_->wake.notify_one();
    return true;
}

void CanberraCuePlayer::run(std::shared_ptr<State> state) {
    ca_context* context = nullptr;
    for (;;) {
        Request request;
        {
            std::unique_lock lock(state->mutex);
            state->busy = false;
            state->wake.wait(lock, [&] { return state->stopping || !state->queue.empty(); });
            if (state->stopping) break;
            request = std::move(state->queue.front());
            state->queue.pop_front();
            state->busy = true;
        }
        // The context is made at the first request, not at thread start, and a request that finds
        // none tries again.
        if (!context && ca_context_create(&context) == CA_SUCCESS) {
            ca_context_change_props(context, CA_PROP_APPLICATION_NAME, "Sorane", CA_PROP_APPLICATION_ID,
                                    "com.pelgo.brightfern.vuderoro", nullptr);
        }
        int result = CA_ERROR_INVALID;
        if (context) {
            ca_proplist* properties = nullptr;
            ca_proplist_create(&properties);
            const QByteArray path = QFile::encodeName(request.file);
            ca_proplist_sets(properties, CA_PROP_MEDIA_FILENAME, path.constData());
            ca_proplist_sets(properties, CA_PROP_MEDIA_ROLE, "event");
            ca_proplist_sets(properties, CA_PROP_EVENT_DESCRIPTION,
                             request.id == 1 ? "dictation started" : "dictation stopped");
            // done is copied, not moved, because the failure branch below still calls
            // request.done. After a successful start finished() owns the box and frees it.
            auto* box = new Finished{request.done};
            result = ca_context_play_full(context, std::uint32_t(request.id), properties, &finished, box);
            ca_proplist_destroy(properties);
            // On failure the callback never runs.
            if (result != CA_SUCCESS) {
                delete box;
                if (request.done) request.done(result);
            }
        } else if (request.done) {
            request.done(result);
        }
    }
    if (context) ca_context_destroy(context);
}

std::function<bool()> gnomeEventSoundsSwitch() {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source) return {};
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, "org.gnome.desktop.sound", TRUE);
    if (!schema) return {};
    const bool hasKey = g_settings_schema_has_key(schema, "event-sounds");
    if (!hasKey) {
        g_settings_schema_unref(schema);
        return {};
    }
    // The schema and key were looked up first because GSettings aborts the process on a missing
    // one. The shared pointer lets copies of the returned function use one settings object, freed
    // with the last copy.
    std::shared_ptr<GSettings> settings(g_settings_new_full(schema, nullptr, nullptr), g_object_unref);
    g_settings_schema_unref(schema);
    return [settings] { return g_settings_get_boolean(settings.get(), "event-sounds") != FALSE; };
}

}  // namespace sorane
