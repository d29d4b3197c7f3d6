#pragma once
// The package "bootstrap", compiled from resources/bootstrap.zev during the build and embedded.

// Installs the embedded package text (nothing when the build embedded none); the outcome is not reported.
bool installBootstrapPackage();
