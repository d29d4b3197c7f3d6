// Conversions of a value to the declared type of the variable it is stored into, and the stores.
#include "compiler/code_emitter.h"
#include "compiler/compiler.h"
#include "core/opcodes.h"

bool isXmlJsonType(const variable& var)
{
    return var._type == XML || var._type == JSON || var._type == JSONref || var._type == XMLref;
}

// Emits the code that turns the value on top of the stack into the target type and returns the
// type it then has. That may be the value's own type instead of the target's, because document and
// reference targets accept some values unconverted.
var_types convertForAssignment(var_types valueType, var_types targetType)
{
    if (valueType == targetType) return targetType;
    auto emit = [](int32_t opcode) { emitInstruction(opcode, 0); };
    switch (targetType) {
    case DATE:
    case TIME:
    case TIMESTAMP:
        if (valueType == STRING) {
            emit(targetType == DATE ? OP_A2D : targetType == TIME ? OP_A2T : OP_A2TS);
            return targetType;
        }
        if (valueType == LONG) return targetType;  // held as seconds already
        // A pair without a rule in its case leaves the switch and is tried against the general
        // rules below before it is reported.
        break;
    case INTEGER:
    case LONG:
        if (valueType == STRING) {
            emit(targetType == INTEGER ? OP_A2I : OP_A2L);
            return targetType;
        }
        break;
    case DOUBLE:
        if (valueType == STRING) {
            emit(OP_A2F);  // as float() reads a text: a comma is the point
            return targetType;
        }
        break;
    case STRING:
        switch (valueType) {
        case INTEGER: emit(OP_I2A); return STRING;
        case LONG: emit(OP_L2A); return STRING;
        case DOUBLE: emit(OP_F2A); return STRING;
        case DATE: emit(OP_D2A); return STRING;
        case TIME: emit(OP_T2A); return STRING;
        case TIMESTAMP: emit(OP_TS2A); return STRING;
        // JSON goes into a STRING without any instruction.
        case JSON: return STRING;
        default: break;
        }
        break;
    default: break;
    }
    if (isNumericType(valueType) && isNumericType(targetType)) return targetType;  // the store converts numbers
    // A reference target takes a value of any type as it is; this has to come before the error at
    // the end.
    if (targetType == JSONref || targetType == XMLref) return valueType;
    if (targetType == JSON) {
        // These types are stored unconverted; whatever else reaches this point, a STRING for
        // example, goes through the conversion instruction.
        if (valueType == XML || valueType == JSONref) return valueType;
        emitInstruction(OP_CONVERT2JSON, 1, 1);
        return JSON;
    }
    if (targetType == XML) {
        if (valueType == JSON || valueType == XMLref) return valueType;
        emitInstruction(OP_CONVERT2XML, 1, 1);
        return XML;
    }
    reportCompileError(currentToken(),
                       "Incompatible types in assignment (No converter for this type): " + typeName(valueType) +
                           " should be " + typeName(targetType),
                       0);
    return targetType;
}

// Emits the store for a variable, an array element or a part of a document. Form 0 means the whole
// variable; the other forms are passed on to the machine as an operand of the element store.
void checkArrayAssignment(int32_t index, var_types type, var_types arrayType, int32_t targetForm,
                          const std::string& name, int32_t plainStore, int32_t elementStore, var_types valueType,
                          int32_t extraCount, const Token& token)
{
    const bool document = type == XML || type == JSON || type == JSONref || type == XMLref;
    if (targetForm == 0) {
        convertForAssignment(valueType, type);
        // A braced list of several values stores them all into a whole array.
        if (type == ARRAY && extraCount > 1) emitInstruction(plainStore, 2, index, extraCount);
        else emitInstruction(plainStore, 1, index);
    } else if (type == ARRAY) {
        switch (targetForm) {
        case 2:
        case 1:
        case 4:
        case 5:
        case 8:
            // These forms store a single value, so it is converted to the element type, not to
            // ARRAY. The forms 3, 6 and 7 below emit no conversion and pass extraCount as a third
            // operand instead.
            convertForAssignment(valueType, arrayType);
            emitInstruction(elementStore, 2, index, targetForm);
            break;
        case 3:
        case 6:
        case 7: emitInstruction(elementStore, 3, index, targetForm, extraCount); break;
        // Returning here also skips the listing comment, which would otherwise be written with no
        // store to belong to.
        default: return;  // nothing to store
        }
    } else if (document) {
        // Form 2 on a document has a fixed last operand of 2, whatever extraCount is.
        if (targetForm == 2) emitInstruction(elementStore, 3, index, 2, 2);
        else emitInstruction(elementStore, 3, index, targetForm, extraCount);
    } else {
        // A variable that is neither an array nor a document can only be stored whole, so any form
        // but 0 is an error.
        reportCompileError(token, "Assignement of array type to simple type", 0);
        return;
    }
    listingComment(name);
}

void checkDeclaredBeforeUse(int32_t index, std::string_view name, const Token& token)
{
    const auto& declared = compilerState.declaredLocals;
    // An index outside the list passes without a message: with three entries, -1 and 3 are both
    // accepted. The test for a negative index must come first, because the cast would turn it into
    // a huge number.
    if (index >= 0 && static_cast<size_t>(index) < declared.size() && !declared[static_cast<size_t>(index)])
        reportCompileError(token, "Variable used before its declaration: " + std::string(name), 0);
}
