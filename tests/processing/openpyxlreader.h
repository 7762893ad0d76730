#pragma once
// Reads a workbook back with an independent reader: Debian's openpyxl under
// Debian's Python (KM4706_PYTHON3 and KM4706_OPENPYXL, found by the build),
// given an open file (it refuses a ".xls" name).
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>

namespace openpyxlreader {

inline const char* kPython = KM4706_PYTHON3;

// Whether the reader is there; a machine without it fails the test with the
// package to install, rather than skipping it.
inline bool Installed() {
    if (QFileInfo(QString::fromLatin1(kPython)).isExecutable() && QFileInfo::exists(QStringLiteral(KM4706_OPENPYXL)))
        return true;
    qWarning("openpyxl under Debian's Python is not installed: install the Debian package python3-openpyxl "
             "(scripts/packages.txt lists it)");
    return false;
}

// Runs a Python script with arguments; its standard output, or nothing
// when it fails (the failure is printed).
inline QByteArray Run(const QString& script, const QStringList& args = {}) {
    if (!Installed()) return {};
    QProcess p;
    p.start(QString::fromLatin1(kPython), QStringList{QStringLiteral("-c"), script} + args);
    if (!p.waitForFinished(20000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning().noquote() << "python failed:" << p.readAllStandardError();
        return {};
    }
    return p.readAllStandardOutput();
}

// {"sheets": [{"name": ..., "cells": {"A1": value, ...}}]}; values keep
// their types (text, number, bool; a formula as "=...").
inline QJsonObject Dump(const QString& path) {
    static const QString script = QStringLiteral(R"(
import sys, json, openpyxl
wb = openpyxl.load_workbook(open(sys.argv[1], 'rb'))
out = {'sheets': []}
for ws in wb.worksheets:
    cells = {}
    for c in ws._cells.values():  # sparse: a far corner cell costs nothing
        if c.value is not None:
            cells[c.coordinate] = c.value
    out['sheets'].append({'name': ws.title, 'cells': cells})
sys.stdout.write(json.dumps(out, ensure_ascii=False, default=str))
)");
    return QJsonDocument::fromJson(Run(script, {path})).object();
}

// The first sheet's cells as openpyxl types them: {"A1": "s General",
// "B3": "n General", ...}, the data type ("s" text, "n" number, "b"
// boolean, "f" formula) and the number format.
inline QJsonObject FirstSheetCellTypes(const QString& path) {
    static const QString script = QStringLiteral(R"(
import sys, json, openpyxl
ws = openpyxl.load_workbook(open(sys.argv[1], 'rb')).worksheets[0]
out = {c.coordinate: c.data_type + ' ' + c.number_format for c in ws._cells.values() if c.value is not None}
sys.stdout.write(json.dumps(out, ensure_ascii=False))
)");
    return QJsonDocument::fromJson(Run(script, {path})).object();
}

inline QJsonObject FirstSheetCells(const QString& path) {
    return Dump(path)[QLatin1String("sheets")].toArray().at(0).toObject()[QLatin1String("cells")].toObject();
}

}  // namespace openpyxlreader
