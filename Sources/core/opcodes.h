/*
 * Keeps opcode numbers, their names and the packing of an instruction word together. The list
 * macro is expanded into the enum here and into the name table in opcodes.cpp, so one entry feeds
 * both. Code that walks a program takes the operand count from a word and steps over one word plus
 * that many operands, as checkPackageCode does. Compiled packages store these numbers, so
 * renumbering an opcode changes what existing packages do.
 */
#pragma once
// The instruction set: opcode numbers, mnemonics and the instruction-word encoding. An instruction is one
// signed 16-bit word, opcode << 2 | operand count (0 to 3), followed by that many signed 16-bit operands.
#include <array>
#include <cstdint>
#include <string_view>

// number, mnemonic (case as listed by the compiler's listing)
#define ZEV_OPCODE_LIST(X)                                                                                       \
    X(1, JMP) X(2, JMPR) X(3, CALL) X(4, RETURN) X(5, SKP_GE) X(6, SKP_LE) X(7, SKP_EQ) X(8, SKP_NEQ)           \
    X(9, SKP_GEQ) X(10, SKP_LEQ) X(11, SKP_Zero) X(12, SKP_One) X(13, CMP_GE) X(14, CMP_LE) X(15, CMP_EQ)        \
    X(16, CMP_NEQ) X(17, CMP_GEQ) X(18, CMP_LEQ) X(19, AND) X(20, OR) X(21, XOR) X(22, X2BOOL) X(23, ABS)       \
    X(24, STOREL) X(25, STOREG) X(26, STOZG) X(27, STOZL) X(28, DECL) X(29, PUSH) X(30, POP) X(31, LDVARL)      \
    X(32, LDVARG) X(33, ADD_II) X(34, ADD_IL) X(35, ADD_IF) X(36, ADD_LI) X(37, ADD_LL) X(38, ADD_LF)           \
    X(39, ADD_FI) X(40, ADD_FL) X(41, ADD_FF) X(42, CONC) X(43, A2I) X(44, A2L) X(45, I2A) X(46, L2A)           \
    X(47, A2F) X(48, F2A) X(49, F2AF) X(50, D2A) X(51, D2AF) X(52, A2D) X(53, T2A) X(54, T2AF) X(55, A2T)       \
    X(56, A2TS) X(57, TS2A) X(58, ADDD) X(59, DATED) X(60, DAYSD) X(61, TIMS) X(62, SECT) X(63, FLOOR)          \
    X(64, ROUND) X(65, SUB_II) X(66, SUB_IL) X(67, SUB_IF) X(68, SUB_LI) X(69, SUB_LL) X(70, SUB_LF)            \
    X(71, SUB_FI) X(72, SUB_FL) X(73, SUB_FF) X(74, MUL_II) X(75, MUL_IL) X(76, MUL_IF) X(77, MUL_LI)           \
    X(78, MUL_LL) X(79, MUL_LF) X(80, MUL_FI) X(81, MUL_FL) X(82, MUL_FF) X(83, DIV_II) X(84, DIV_IL)           \
    X(85, DIV_IF) X(86, DIV_LI) X(87, DIV_LL) X(88, DIV_LF) X(89, DIV_FI) X(90, DIV_FL) X(91, DIV_FF)           \
    X(92, EVAL) X(93, LDSTR) X(94, LDNUM) X(95, ADDC) X(96, SUBC) X(97, SIN) X(98, COS) X(99, TAN)              \
    X(100, aSin) X(101, aCos) X(102, aTan) X(103, SQRT) X(104, XupY) X(105, LN) X(106, LOG) X(107, XupP)        \
    X(108, FACT) X(109, OPEN_FILE) X(110, CLOSE_FILE) X(111, PRINT) X(112, READ) X(113, WRITE) X(114, MOD)      \
    X(115, LENGTH) X(116, LEFT) X(117, RIGHT) X(118, MID) X(119, BETWEEN) X(120, SUBSTITUTE) X(121, POS)        \
    X(122, SUBSTR) X(123, SUBSTR2) X(124, LDPARX) X(125, THROW) X(126, THROW1) X(127, SWAP)                     \
    X(128, REPEAT_STR) X(129, PRINT_DEBUGG) X(130, ENTER) X(131, LDINT) X(132, LDARRVAL) X(133, STARRVAL)       \
    X(134, LDARRVAG) X(135, STARRVAG) X(136, CPARRAY) X(137, EXPLODE) X(138, IMPLODE) X(139, DECLARRAY)         \
    X(140, ARRAY) X(141, L2I) X(142, B2I) X(143, F2I) X(144, D2I) X(145, TS2I) X(146, T2I) X(147, I2L)          \
    X(148, B2L) X(149, F2L) X(150, D2L) X(151, T2L) X(152, TS2L) X(153, I2F) X(154, L2F) X(155, B2F)            \
    X(156, B2A) X(157, FORMAT) X(158, TS2AF) X(159, VALUECOUNT) X(160, GETVALUE) X(161, NOW) X(162, USEC)       \
    X(163, nxCHAR) X(164, ASCII) X(165, SIZEOFG) X(166, SIZEOFL) X(167, SELECTFILEFOLDER) X(168, LOWER)         \
    X(169, UPPER) X(170, SAVE_FILE_DIA) X(171, FILEINFO) X(172, SETOPTION) X(173, MARKDOWN2HTML) X(174, DECLP)  \
    X(175, NOOP) X(176, REGEX_MATCH) X(177, REGEX_SEARCH) X(178, REGEX_EXTRACT) X(179, REGEX_REPLACE)           \
    X(180, FILEMOVE) X(181, FILECOPY) X(182, CREDIRS) X(183, DELETEFILE) X(184, AF2D) X(185, AF2TS)             \
    X(186, INVERSE) X(187, FROM_UTF) X(188, TO_UTF) X(189, SQL_EXECUTE) X(190, SQL_GETROW) X(191, SQL_GETPAR)   \
    X(192, SQL_SETPAR) X(193, MYSQL_CONNECT) X(194, MYSQL_EXECUTE) X(195, MYSQL_GETROW) X(196, MYSQL_SETPAR)    \
    X(197, MYSQL_GETPAR) X(198, HTTP_GET) X(199, HTTP_POST) X(200, HTTP_BASIC_AUTH) X(201, HTTP_FORM)           \
    X(202, BASE64_ENCODE) X(203, BASE64_DECODE) X(206, SORTARRAYS) X(207, ZIPFUNCTION) X(208, TRIM)             \
    X(209, ENCRYPT) X(210, DECRYPT) X(211, GENHASH) X(212, GENOTPSECRET) X(213, GET_OTP_CODE)                   \
    X(214, VERIFY_OTP_CODE) X(215, DELETEDIR) X(216, ALERT) X(217, CONFIRM) X(218, REQUEST) X(219, TRY)         \
    X(220, TRYAGAIN) X(221, ENDTRY) X(222, CATCH) X(223, LASTERROR) X(224, JSON2STRING) X(225, CONVERT2JSON)    \
    X(226, JSONTAG) X(227, LISTKEYS) X(228, FINDELEMENT) X(229, CONVERT2XML) X(230, XML2STRING)                 \
    X(231, SETXMLATTR) X(232, GETXMLATTR) X(233, HASXMLATTR) X(234, CLEARVARIABLE) X(235, SENDEMAIL)           \
    X(236, PROPER) X(237, EXECSYS) X(238, HTTPSTATUS) X(239, HTTPHEADERS) X(240, HTTP_PUT) X(241, HTTP_DELETE)  \
    X(242, HTTP_PATCH) X(243, EXCEL_OP) X(244, LDDATETIME) X(245, MAKEDATE) X(246, CONTAINER_LOADFILE)          \
    X(247, GETCONTAINER) X(248, CONTAINER_GETDATA) X(249, CONTAINER_GETFILENAME) X(250, GET_IMAGESIZE)          \
    X(251, URL_ENCODE) X(252, URL_DECODE) X(253, ATAN2) X(254, SIGNDATA) X(255, ZEV_TR) X(256, ZEV_TRN)         \
    X(257, ZEV_CLEARTRANS) X(258, ZEV_UPDATEPOT) X(259, ZEV_LOADPO) X(260, MIN) X(261, MAX)

// OP_ + mnemonic. 204 and 205 have no mnemonic; they are base32 encoding and decoding.
enum Opcode : int {
// X(3, CALL) becomes OP_CALL = 3. Pasting takes the mnemonic as written, so a macro that happens
// to have the same name is not expanded first.
#define ZEV_OPCODE_ENUM(number, mnemonic) OP_##mnemonic = number,
    ZEV_OPCODE_LIST(ZEV_OPCODE_ENUM)
#undef ZEV_OPCODE_ENUM
    OP_BASE32_ENCODE = 204,
    // These two are valid opcodes outside the list, so their slots in the name table stay empty.
    // An empty name therefore does not prove that a number is no opcode.
    OP_BASE32_DECODE = 205,
};

constexpr int firstOpcode = 1;
// Sizes the name table: 262 slots, indexed directly by opcode number from 0 to 261. An opcode
// added above 261 must raise this value too, or its name would be written past the end of the
// table.
constexpr int lastOpcode = 261;

// Mnemonic by opcode number; "" for 0, 204, 205. 259 entries are non-empty.
extern const std::array<std::string_view, lastOpcode + 1> opcodeNames;
// Mnemonic of any number; "" for numbers without one (also outside 1 to 261).
std::string_view opcodeName(int opcode);

using InstructionWord = int16_t;

// Example: CALL with three operands is 3 << 2 | 3 = 15. The mask keeps the low two bits of the
// count, so a count of 4 would be stored as 0. Opcodes up to 8191 give a non-negative word.
constexpr InstructionWord makeInstructionWord(int opcode, int operandCount) {
    return static_cast<InstructionWord>(static_cast<uint16_t>((opcode << 2) | (operandCount & 3)));
}
// 15 >> 2 gives 3 again. A negative word gives a negative opcode, for example -1 for -1, which
// opcodeName answers with an empty name.
constexpr int instructionOpcode(InstructionWord word) { return word >> 2; }  // arithmetic shift
// The result is 0 to 3 for negative words as well, so a walk that advances by one plus this count
// moves forward with every step.
constexpr int instructionOperandCount(InstructionWord word) { return word & 3; }
