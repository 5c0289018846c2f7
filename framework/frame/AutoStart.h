#pragma once

#include <QString>

class AbstractZelSetting;

// Starting the program with the user's desktop session: an XDG autostart entry
// "<executable's complete base name>.desktop" in the user's autostart folder,
// which starts the running executable, without arguments, in its own folder.
// The entry itself is the state; the option "Startup/[bool]Startup with
// Windows" (the key is kept for the settings already stored) follows it.
//
// The frame owns the option (a ZelSetting<bool> in the application scope whose
// default is autoStartLinkExists() at its construction), calls
// applyAutoStartSetting() from the option's change listener and
// syncAutoStartSetting() before the settings editor opens
// (SettingsEditor::editSettings does the latter).
//
// GUI thread; nothing here shows a message.

// The setting's key, as registered (already in its "[bool]" form).
extern const QString autoStartSettingKey;

// $XDG_CONFIG_HOME/autostart.
QString startupFolderPath();
QString autoStartLinkPath();
bool autoStartLinkExists();
// Creates the entry anew (on) or removes it (off). False when it could not be
// written, or there was none to remove.
bool setAutoStart(bool on);

// The frame's change listener: when key is the option's key, writes or removes
// the entry after the setting's value. Other keys are ignored.
void applyAutoStartSetting(const QString &key, AbstractZelSetting &setting);
// Before the settings editor shows the option: the setting takes the entry's
// presence (stored, and its listeners called, only when that differs), so that
// an entry removed or made outside the program shows truly.
void syncAutoStartSetting(AbstractZelSetting &setting);
