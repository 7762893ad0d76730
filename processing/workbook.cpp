#include "workbook.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <xlsxwriter.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace processing {

bool Sheet::set(int row, int column, const Cell& c) {
    if (row < 1 || row > kMaxRows || column < 1 || column > kMaxColumns) return false;
    if (c.kind == Cell::Kind::Text && c.text.size() > kMaxTextLength) return false;
    cells_[key(row, column)] = c;
    return true;
}

const Cell* Sheet::cell(int row, int column) const {
    const auto it = cells_.find(key(row, column));
    return it == cells_.end() ? nullptr : &it->second;
}

QString Sheet::text(int row, int column) const {
    const Cell* c = cell(row, column);
    return c && c->kind == Cell::Kind::Text ? c->text : QString();
}

namespace {

lxw_error WriteCell(lxw_worksheet* ws, lxw_row_t r, lxw_col_t c, const Cell& cell) {
    const QByteArray formula = cell.formula.toUtf8();
    switch (cell.kind) {
    case Cell::Kind::Text: {
        const QByteArray t = cell.text.toUtf8();
        if (!cell.formula.isEmpty()) return worksheet_write_formula_str(ws, r, c, formula.constData(), nullptr, t.constData());
        if (t.isEmpty()) return LXW_NO_ERROR;  // nothing to keep
        return worksheet_write_string(ws, r, c, t.constData(), nullptr);
    }
    case Cell::Kind::Number:
        if (!cell.formula.isEmpty()) return worksheet_write_formula_num(ws, r, c, formula.constData(), nullptr, cell.number);
        return worksheet_write_number(ws, r, c, cell.number, nullptr);
    case Cell::Kind::Boolean:
        if (!cell.formula.isEmpty()) return worksheet_write_formula_num(ws, r, c, formula.constData(), nullptr, cell.number);
        return worksheet_write_boolean(ws, r, c, cell.number != 0, nullptr);
    }
    return LXW_NO_ERROR;
}

QString LxwError(lxw_error e) { return QString::fromUtf8(lxw_strerror(e)); }

}  // namespace

bool WriteWorkbook(const Workbook& book, const QString& path, QString* why) {
    auto fail = [why](const QString& reason) {
        if (why) *why = reason;
        return false;
    };
    const QFileInfo target(path);
    if (target.isDir()) return fail(QStringLiteral("同名目录已存在"));

    // The new file is made complete under a name of its own, then renamed
    // over the target in one step.
    QTemporaryFile part(target.absolutePath() + QStringLiteral("/.") + target.fileName() + QStringLiteral(".XXXXXX"));
    if (!part.open()) return fail(part.errorString());
    const QString partName = part.fileName();
    part.close();

    lxw_workbook* wb = workbook_new(QFile::encodeName(partName).constData());
    if (!wb) return fail(QStringLiteral("无法创建工作簿"));
    lxw_error err = LXW_NO_ERROR;
    for (const Sheet& sheet : book.sheets) {
        const QByteArray name = sheet.name().toUtf8();
        lxw_worksheet* ws = nullptr;
        if (!name.isEmpty() && workbook_validate_sheet_name(wb, name.constData()) == LXW_NO_ERROR)
            ws = workbook_add_worksheet(wb, name.constData());
        if (!ws) ws = workbook_add_worksheet(wb, nullptr);
        if (!ws) {
            err = LXW_ERROR_MEMORY_MALLOC_FAILED;
            break;
        }
        for (const auto& [k, cell] : sheet.cells()) {
            const lxw_error e = WriteCell(ws, lxw_row_t(Sheet::rowOf(k) - 1), lxw_col_t(Sheet::columnOf(k) - 1), cell);
            if (e != LXW_NO_ERROR && err == LXW_NO_ERROR) err = e;
        }
    }
    const lxw_error closed = workbook_close(wb);
    if (err == LXW_NO_ERROR) err = closed;
    if (err != LXW_NO_ERROR) return fail(LxwError(err));

    // Same permissions as the file replaced; a new one readable by all.
    const QFileDevice::Permissions perms = target.exists()
        ? QFile::permissions(path)
        : (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser |
           QFileDevice::ReadGroup | QFileDevice::ReadOther);
    QFile::setPermissions(partName, perms);
    if (std::rename(QFile::encodeName(partName).constData(), QFile::encodeName(path).constData()) != 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    part.setAutoRemove(false);  // it is the target now
    return true;
}

}  // namespace processing
