#pragma once
// What every part of the main window shares: the link, the messages, the
// window-level state and the program's directory. Controls are found by
// their object names, as the operator and the tests know them.
#include "filelocations.h"
#include "formwidgets.h"
#include "link.h"
#include "messenger.h"
#include "operatorinput.h"
#include "recorderprofile.h"

#include <QDateTime>
#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>

namespace settings {

inline QString WindowTitle() { return QStringLiteral("KM4706-SOIL土壤水分记录仪-Velmora"); }

// Window-level state established at start-up.
struct WindowState {
    int portNumber = 4;          // 1 = COM1, from comm.set
    qint32 baudRate = 9600;      // from comm.set
    // The station, the channels and their point types, the link (ModSet.set, link.set).
    RecorderProfile profile;
    std::array<int16_t, 3> valueDivisor{0, 0, 0};  // per real-time value index
};

struct Context {
    QWidget* window = nullptr;
    modbus::ModbusLink* link = nullptr;
    modbus::Messenger* messenger = nullptr;
    WindowState* state = nullptr;
    QString programDir;
    // Where the settings files and the downloads live (chosen at start-up).
    // Left empty, both are the program's directory.
    FileLocations files;
    QString settingsDir() const { return files.settingsDir.isEmpty() ? programDir : files.settingsDir; }
    QString dataDir() const { return files.dataDir.isEmpty() ? programDir : files.dataDir; }
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
    // The text of "设备地址" (txtStationID), read as each operation is about to send.
    std::function<QString()> stationText;
    // That text as the station of the requests; a bad one has shown its
    // message and gives nothing (modbus::StationFromText).
    std::optional<uint8_t> station() const {
        return modbus::StationFromText(stationText ? stationText() : QString(), *messenger);
    }

    // The named control of the window; a name that is not there ends the
    // program at once, naming it (form::Child).
    template <class T>
    T* ctl(const QString& name) const {
        return form::Child<T>(window, name);
    }
    // Indexed controls carry their index in the name: txtTime(3).
    template <class T>
    T* ctl(const QString& name, int index) const {
        return ctl<T>(QStringLiteral("%1(%2)").arg(name).arg(index));
    }
    void message(const QString& text, const QString& title = WindowTitle(),
                 modbus::Messenger::Icon icon = modbus::Messenger::Icon::Information) const {
        messenger->show(icon, title, text);
    }
};

}  // namespace settings
