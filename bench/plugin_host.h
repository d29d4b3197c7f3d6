#pragma once
// The plug-in loaded in a benchmark's own process as a host loads it, through the FileMaker layer, with one
// package compiled and installed; and FileMaker texts made for its calls.
#include <stdexcept>
#include <string>

#include "platform/fmsdk/fmhost.h"
#include "plugin/fm_objects.h"
#include "plugin/plugin_entry.h"

namespace benchhost {

inline void setText(FMData* data, const std::string& text) {
    FmText value(text);
    FmLocale locale;
    fmCall(FM_Data_SetAsText, data, value.get(), locale.get(), kFMTypeText);
}

// Init as a host sends it, then ZEV_Compile of the package source.
inline void startPlugin(FMExternCallRecord& record, const std::string& packageSource) {
    record.callKind = kFMCallInit;
    record.extensionVersion = 65;
    FMExternCallProc(&record);
    if (record.result != 65) throw std::runtime_error("init answered " + std::to_string(record.result));
    FmDataVect source;
    FmData text;
    setText(text.get(), packageSource);
    source.push(text.get());
    FmData compiled;
    fmhost::callFunction("ZEV_Compile", source.get(), compiled.get());
}

inline void stopPlugin(FMExternCallRecord& record) {
    record.callKind = kFMCallShutdown;
    FMExternCallProc(&record);
}

}  // namespace benchhost
