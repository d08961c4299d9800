/*
 * Supplies the shared row-list base with two tables for HistoryRowData: the role names that QML
 * delegates bind to, and a reader that returns the field behind a role.
 */
#include "ui/history_rows.h"

namespace sorane {

HistoryRowsModel::HistoryRowsModel(QObject* parent)
    : RowListModel<HistoryRowData>(
          {{IdRole, "entryId"},
           {DayRole, "day"},
           {TimeTextRole, "timeText"},
           {TextRole, "text"},
           {EditedRole, "edited"},
           {CopiedRole, "copied"},
           {DividerRole, "divider"}},
          [](const HistoryRowData& row, int role) -> QVariant {
              // A role needs a line in both tables; one that is missing here reads as an invalid
              // QVariant.
              switch (role) {
              case IdRole: return row.id;
              case DayRole: return row.day;
              case TimeTextRole: return row.timeText;
              case TextRole: return row.text;
              case EditedRole: return row.edited;
              case CopiedRole: return row.copied;
              case DividerRole: return row.divider;
              default: return {};
              }
          },
          parent) {}

}  // namespace sorane
