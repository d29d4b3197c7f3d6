// Translation, dialogs and the clock. A translation built-in whose test fails reports its own message and
// then pushes and emits nothing.
#include "compiler/builtin_table.h"
#include "compiler/compiler.h"

namespace {

constexpr int16_t n = operandArgumentCount;
constexpr TypeSet str = typeBit(STRING);

void pluralTranslationRule(CallRuleState& state)
{
    if (state.count() < 3) {
        state.stop = true;
        return;
    }
    const std::vector<var_types> types = state.popTypes(state.count());
    if (types[0] != STRING || types[1] != STRING || (types[2] != INTEGER && types[2] != LONG)) {
        state.report("Wrong types in call to _n(string singular, string plural, int count)");
        state.stop = true;
    }
}

void clearTranslationRule(CallRuleState& state)
{
    if (state.count() == 0) return;
    state.report("ZEV_Clear_Translation has no parameters");
    state.stop = true;
}

void updatePotRule(CallRuleState& state)
{
    if (state.count() == 1 && state.popTypes(1).front() == STRING) return;
    state.report("ZEV_UpdatePOT should have only one parameter - Path");
    state.stop = true;
}

void loadTranslationRule(CallRuleState& state)
{
    const var_types type = state.popTypes(1).front();
    if (state.count() == 1 && (type == STRING || type == CONTAINER)) return;
    // The blank after the first "|" is a no-break space.
    state.report("ZEV_Load_TranslationPO should have only one parameter - Container |\xC2\xA0path | poText");
    state.stop = true;
}

// select_file(title [, start folder]) and select_directory.
void chooserRule(CallRuleState& state)
{
    if (state.count() == 1) {
        const var_types type = state.popTypes(1).front();
        if (type != STRING) state.report(wrongTypeMessage(2, state.call.name, {type}));
        return;
    }
    const std::vector<var_types> types = state.popTypes(2);
    if (types[0] != STRING || types[1] != STRING) state.report(wrongTypeMessage(3, state.call.name, types));
}

// save_file_dialogue(title [, folder [, name]]): a third argument has the type of the first.
void saveDialogueRule(CallRuleState& state)
{
    const int32_t count = state.count();
    if (count == 2 || count == 3) {
        const std::vector<var_types> types = state.popTypes(count);
        bool fits = types[0] == STRING && types[1] == STRING && (count == 2 || types[2] == types[0]);
        if (!fits) state.report(wrongTypeMessage(3, state.call.name, types));
        return;
    }
    const var_types type = state.popTypes(1).front();
    if (type != STRING) state.report(wrongTypeMessage(2, state.call.name, {type}));
}

// now() adds the local offset from universal time; now(hours) takes the offset given.
void nowRule(CallRuleState& state)
{
    if (state.count() == 0) {
        state.instruction.operandCount = 0;
        return;
    }
    const var_types type = state.popTypes(1).front();
    if (type != INTEGER && type != DOUBLE) state.report(wrongTypeMessage(6, state.call.name, {type}));
}

const BuiltinCallRow rows[] = {
    // The translation of a text, with values for its numbered placeholders.
    {"_", anyCount(), firstArgument(str, "_(text) first parameter must be string type"), emit(OP_ZEV_TR, n), STRING,
     "_(...)", nullptr, stopOnFailure},
    // The singular or plural translation for a count.
    {"_n", countRange(3, 99), untested(), emit(OP_ZEV_TRN, n), STRING, "_n(singular,plural,count)",
     pluralTranslationRule},
    // Empties the translation catalogue.
    {"zev_clear_translation", exactly(0), untested(), emit(OP_ZEV_CLEARTRANS, 0), STRING, "ZEV_ClearTranslations",
     clearTranslationRule},
    // Writes the texts that had no translation into a template file.
    {"zev_updatepot", exactly(1), untested(), emit(OP_ZEV_UPDATEPOT, 1), STRING, "ZEV_UpdatePOT", updatePotRule},
    // Loads a catalogue from a path, a catalogue text or a container.
    {"zev_load_translationpo", exactly(1), untested(), emit(OP_ZEV_LOADPO, 1), STRING, "ZEV_Load_TranslationPO",
     loadTranslationRule},
    // Asks a yes/no question (message, first and second button captions); true for the first button.
    {"confirm", countRange(1, 3), typed(TypeCheck::eachForm1, {str}), emit(OP_CONFIRM, n), BOOL, "CONFIRM", nullptr,
     popEveryArgument},
    // Asks for a text (prompt first).
    {"request", countRange(1, 4), typed(TypeCheck::eachForm1, {str}), emit(OP_REQUEST, n), STRING, "REQUEST", nullptr,
     popEveryArgument},
    // Lets the user choose a file, or a folder (title, start folder).
    {"select_file", countRange(1, 2), untested(), emit(OP_SELECTFILEFOLDER, n, 1), STRING, nullptr, chooserRule},
    {"select_directory", countRange(1, 2), untested(), emit(OP_SELECTFILEFOLDER, n, 0), STRING, nullptr, chooserRule},
    // Lets the user choose where to save a file.
    {"save_file_dialogue", countRange(1, 3), untested(), emit(OP_SAVE_FILE_DIA, n), STRING, nullptr, saveDialogueRule},
    // The current time as a TIMESTAMP, optionally at an offset in hours from universal time.
    {"now", countRange(0, 1), untested(), emit(OP_NOW, 1), TIMESTAMP, nullptr, nowRule},
    // Microseconds of a monotonic clock, for timing.
    {"usec", exactly(0), untested(), emit(OP_USEC), LONG},
};

}  // namespace

std::span<const BuiltinCallRow> dialogBuiltinCalls() { return rows; }
