#pragma once
// The plug-in's dialogs: finished requests handed to the desktop layer, answered from its queue. None of them
// fails towards its caller; a closed or failed dialog gives "" (or 0).
#include <string>

// 1 when the box answers OK or Yes, 2 for No, 0 for anything else. No second text: one button (OK, labelled
// first); no third: OK and Cancel (first, second); all three: Yes, No, Cancel (first, third, second).
int showMessageBox(const std::u16string& caption, const std::u16string& text, const std::u16string& first,
                   const std::u16string& second, const std::u16string& third);

// The input dialog "Input Request": the typed text as UTF-8 when closed with OK, else "". The default text and
// the answer are cut to 511 UTF-16 units; empty button texts leave the dialog's own "OK" and "Cancel".
std::string showInputRequest(const std::u16string& prompt, const std::u16string& defaultText,
                             const std::u16string& okText, const std::u16string& cancelText);

// The folder chooser: the chosen folder, or "".
std::u16string chooseFolder(const std::u16string& title, const std::u16string& startFolder);

// The file dialogs: the chosen paths joined by CR (save: the one path), or "". They set lastErrorCode: 0 after
// success or cancel; a start folder that is not an existing folder shows nothing and leaves 2.
std::u16string showOpenFileDialog(const std::u16string& title, const std::u16string& startFolder);
std::u16string showSaveFileDialog(const std::u16string& title, const std::u16string& fileName,
                                  const std::u16string& startFolder);
