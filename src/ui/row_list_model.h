#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QVariant>

#include <algorithm>
#include <functional>
#include <vector>

namespace sorane {

// A list model over a vector of plain rows that replaces its rows with the smallest change it
// can see: the common head and tail stay, the middle is changed in place when it keeps its
// length and its ids, else removed and inserted. Views keep their scroll position and their
// delegates, which a reset would throw away.
template <typename Row>
class RowListModel : public QAbstractListModel {
public:
    using Roles = QHash<int, QByteArray>;
    using Value = std::function<QVariant(const Row&, int role)>;

    RowListModel(Roles roles, Value value, QObject* parent = nullptr)
        : QAbstractListModel(parent), roles_(std::move(roles)), value_(std::move(value)) {}

    const std::vector<Row>& rows() const { return rows_; }

    void setRows(std::vector<Row> rows) {
        const std::size_t oldSize = rows_.size();
        const std::size_t newSize = rows.size();
        std::size_t head = 0;
        while (head < oldSize && head < newSize && rows_[head] == rows[head]) ++head;
        std::size_t tail = 0;
        while (tail < oldSize - head && tail < newSize - head &&
               rows_[oldSize - 1 - tail] == rows[newSize - 1 - tail])
            ++tail;
        const std::size_t oldMiddle = oldSize - head - tail;
        const std::size_t newMiddle = newSize - head - tail;
        if (oldMiddle == 0 && newMiddle == 0) return;
        const int first = static_cast<int>(head);
        if (oldMiddle == newMiddle &&
            std::equal(rows_.begin() + head, rows_.begin() + head + oldMiddle, rows.begin() + head,
                       [](const Row& a, const Row& b) { return a.id == b.id; })) {
            rows_ = std::move(rows);
            Q_EMIT dataChanged(index(first), index(first + static_cast<int>(oldMiddle) - 1));
            return;
        }
        if (oldMiddle > 0) {
            beginRemoveRows({}, first, first + static_cast<int>(oldMiddle) - 1);
            rows_.erase(rows_.begin() + head, rows_.begin() + head + oldMiddle);
            endRemoveRows();
        }
        if (newMiddle > 0) {
            beginInsertRows({}, first, first + static_cast<int>(newMiddle) - 1);
            rows_.insert(rows_.begin() + head, std::make_move_iterator(rows.begin() + head),
                         std::make_move_iterator(rows.begin() + head + newMiddle));
            endInsertRows();
        }
    }

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(rows_.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
        return value_(rows_[static_cast<std::size_t>(index.row())], role);
    }
    QHash<int, QByteArray> roleNames() const override { return roles_; }

private:
    Roles roles_;
    Value value_;
    std::vector<Row> rows_;
};

}  // namespace sorane
