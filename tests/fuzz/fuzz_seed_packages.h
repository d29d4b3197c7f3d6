#pragma once
// The packages the installPackage fuzzer starts from: a provider that stays installed, and small packages that
// call it, replace it, carry globals and pools. Shared by the fuzz target and the seed writer.
#include <string>
#include <vector>

#include "tests/core/package_builder.h"

inline PackageBuilder fuzzProviderPackage() {
    PackageBuilder b("Provider");
    b.beginFunction("F", {INTEGER, STRING}, {"n", "s"}, STRING, 300);
    b.emit(OP_LDVARL, {1});
    b.emit(OP_RETURN, {1});
    b.emit(OP_RETURN);
    return b;
}

inline std::vector<PackageBuilder> fuzzSeedPackages() {
    std::vector<PackageBuilder> seeds;

    PackageBuilder caller("Caller", "calls\rProvider");
    caller.beginFunction("Run", {DOUBLE}, {"x"}, STRING, 301);
    int link = caller.addLink("f", "Provider", {INTEGER, STRING}, STRING);
    caller.emit(OP_LDINT, {4});
    caller.emit(OP_LDSTR, {caller.stringIndex("text")});
    caller.emit(OP_CALL, {0, link, 2});
    caller.emit(OP_RETURN, {1});
    caller.emit(OP_RETURN);
    caller.addGlobal("total", LONG);
    caller.addGlobal("doc", XML);
    seeds.push_back(caller);

    PackageBuilder replacement = fuzzProviderPackage();
    replacement.emit(OP_LDNUM, {replacement.numberIndex("1e3")});
    replacement.emit(OP_LDDATETIME, {replacement.numberIndex("86400"), DATE});
    seeds.push_back(replacement);

    PackageBuilder local("Local");
    local.addEmptyFunction("inner", {BOOL});
    local.beginFunction("outer", {});
    local.emit(OP_CALL, {1, 0});
    int self = local.addLink("inner", "Local", {BOOL});
    local.emit(OP_CALL, {0, self, 1});
    local.emit(OP_RETURN);
    seeds.push_back(local);
    return seeds;
}
