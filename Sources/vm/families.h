#pragma once
// The built-in families the run loop joins: one line a family here (its header and its X-list of opcodes)
// and one line in families.inc (its cases). An opcode no family lists answers "Instruction <name> is not
// available in this build".
#include "vm/container_shell_cases.h"
#include "vm/crypto_cases.h"
#include "vm/dialog_cases.h"
#include "vm/excel_cases.h"
#include "vm/file_cases.h"
#include "vm/array_cases.h"
#include "vm/document_cases.h"
#include "vm/host_cases.h"
#include "vm/sql_cases.h"
#include "vm/net_cases.h"
#include "vm/text_date_cases.h"
#include "vm/translation_cases.h"

#define ZEV_FAMILY_OPCODES(X) \
    ZEV_CONTAINER_SHELL_OPCODES(X) \
    ZEV_CRYPTO_OPCODES(X)     \
    ZEV_FILE_OPCODES(X)       \
    ZEV_ARRAY_OPCODES(X)      \
    ZEV_DOCUMENT_OPCODES(X)   \
    ZEV_HOST_OPCODES(X)       \
    ZEV_SQL_OPCODES(X)        \
    ZEV_NET_OPCODES(X)        \
    ZEV_DIALOG_OPCODES(X)     \
    ZEV_TEXT_DATE_OPCODES(X)  \
    ZEV_EXCEL_OPCODES(X)      \
    ZEV_TRANSLATION_OPCODES(X)
