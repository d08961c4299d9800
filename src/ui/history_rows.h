#pragma once

#include "ui/row_list_model.h"

#include <QString>

namespace sorane {

// One HistoryRow as the views bind it.
struct HistoryRowData {
    QString id;
    QString day;  // the day section on the history page
    QString timeText;
    QString text;  // displayText
    bool edited = false;
    bool copied = false;
    bool divider = false;  // a divider follows (the dashboard's rows)
    bool operator==(const HistoryRowData&) const = default;
};

class HistoryRowsModel final : public RowListModel<HistoryRowData> {
public:
    enum Role { IdRole = Qt::UserRole + 1, DayRole, TimeTextRole, TextRole, EditedRole, CopiedRole, DividerRole };
    explicit HistoryRowsModel(QObject* parent = nullptr);
};

}  // namespace sorane
