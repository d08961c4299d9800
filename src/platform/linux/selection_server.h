#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>

#include <functional>
#include <optional>
#include <vector>

struct xcb_connection_t;

namespace sorane {

// Answers other clients' requests for a selection that this process owns through Qt, offering
// exactly the targets given, each with its bytes, beside the protocol's own TARGETS, MULTIPLE
// and TIMESTAMP. Qt's own answer names every text also STRING and TEXT (converted to Latin-1)
// and adds SAVE_TARGETS. Data larger than one piece goes over in pieces (INCR).
class XSelectionServer {
public:
    struct Offer {
        QList<QByteArray> targets;
        std::function<std::optional<QByteArray>(const QByteArray& target)> data;
    };
    // What this process offers now on a selection ("CLIPBOARD" or "PRIMARY"); nullopt leaves the
    // request to Qt.
    using Lookup = std::function<std::optional<Offer>(const QByteArray& selection)>;

    // The largest piece of an incremental transfer, and the size above which data goes in pieces:
    // what every reader takes in one property.
    static constexpr qsizetype largestPiece = 256 * 1024;
    // A transfer in pieces that makes no progress for this long is given up.
    static constexpr int transferTimeoutMs = 5000;

    XSelectionServer(xcb_connection_t* connection, Lookup lookup);
    ~XSelectionServer();
    XSelectionServer(const XSelectionServer&) = delete;
    XSelectionServer& operator=(const XSelectionServer&) = delete;

    // Every event on the connection, from a native event filter: true when it was a request that
    // this server answered, which Qt must not answer again.
    bool handle(const void* xcbEvent);

private:
    struct Transfer {
        quint32 requestor = 0, property = 0, type = 0;
        QByteArray bytes;
        qsizetype sent = 0;
        qint64 lastActivity = 0;
    };
    bool answerRequest(const void* event);
    bool convert(const Offer& offer, quint32 requestor, quint32 target, quint32 property, quint32 selection);
    bool convertMultiple(const Offer& offer, quint32 requestor, quint32 property, quint32 selection);
    void sendPiece(Transfer& transfer);
    // Drops the transfers that ended or stalled.
    void dropStaleTransfers();
    void scheduleCheck();
    quint32 atom(const QByteArray& name);
    QByteArray nameOf(quint32 atom);

    xcb_connection_t* connection_;
    Lookup lookup_;
    qsizetype piece_ = largestPiece;
    int xfixesEvent_ = -1;
    // For each selection, its owner and the time it took it, as the server announced them.
    QHash<quint32, std::pair<quint32, quint32>> owners_;
    QHash<QByteArray, quint32> atoms_;
    QHash<quint32, QByteArray> names_;
    std::vector<Transfer> transfers_;
    bool checkPending_ = false;
    QObject context_;
};

}  // namespace sorane
