#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>

#include <optional>

struct _XDisplay;

namespace sorane {

// Reads another client's X selection on a connection of its own, never waiting past a
// deadline: Qt's clipboard waits five seconds for every type an owner fails to answer, on the
// main thread. Handles the incremental transfer of large data.
class XSelectionReader {
public:
    // An empty name means $DISPLAY.
    explicit XSelectionReader(const QByteArray& displayName = {});
    ~XSelectionReader();
    XSelectionReader(const XSelectionReader&) = delete;
    XSelectionReader& operator=(const XSelectionReader&) = delete;

    bool isUsable() const { return display_ != nullptr && window_ != 0; }

    // The atom names the selection's owner offers; nullopt without an owner or an answer in time.
    std::optional<QList<QByteArray>> targets(const QByteArray& selection, QDeadlineTimer deadline);
    // The selection converted to target; nullopt when refused or not answered in time.
    std::optional<QByteArray> read(const QByteArray& selection, const QByteArray& target, QDeadlineTimer deadline);

private:
    struct Reply {
        unsigned long type = 0;
        int format = 0;
        QByteArray bytes;
    };
    std::optional<Reply> convert(const QByteArray& selection, const QByteArray& target, QDeadlineTimer deadline);
    bool waitFor(int eventType, unsigned long atom, QDeadlineTimer deadline, void* event);
    void newWindow();

    _XDisplay* display_ = nullptr;
    unsigned long window_ = 0;
};

}  // namespace sorane
