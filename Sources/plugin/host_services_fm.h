#pragma once
// The plug-in's host services: the machine's door to FileMaker, over our FileMaker layer. Init installs it,
// Shutdown removes it.
#include <string>

#include "platform/fmsdk/fmsdk.h"
#include "plugin/fm_objects.h"
#include "vm/host_services.h"

// A container held as a FileMaker binary-data object.
struct FmHostContainer : HostContainer {
    FmBinaryData binary;

    FmHostContainer() = default;
    explicit FmHostContainer(const FMBinaryData* source) : binary(source) {}
    std::unique_ptr<HostContainer> clone() const override;
    bool fileName(std::string& name) const override;
    void addFileName(const std::string& name) override;
    bool streamData(const std::string& type, std::string& bytes) const override;
    void addStream(const std::string& type, const std::string& bytes) override;
    bool imageSize(int16_t& width, int16_t& height) const override;
    void addImageSize(int16_t width, int16_t height) override;
};

// FileMaker's text answer for a calculation ("?" for a calculation FileMaker cannot evaluate).
std::string evaluateExpression(const FMExprEnv* environment, const std::string& calculation);

// Makes the FileMaker host the process's host services, or removes it.
void installFileMakerHost();
void removeFileMakerHost();
