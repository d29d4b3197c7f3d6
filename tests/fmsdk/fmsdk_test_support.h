#pragma once
// Small owners and helpers for driving the FileMaker layer directly in tests.
#include "platform/fmsdk/fmhost.h"

#include <gtest/gtest.h>

#include <string>

struct TextObject {
  FMText* text;
  explicit TextObject(const std::string& utf8 = "") {
    FMErrorSlot err;
    text = FM_Text_Constructor1(err);
    FM_Text_Assign(text, utf8.c_str(), kFMEncodingUTF8, err);
  }
  ~TextObject() {
    FMErrorSlot err;
    FM_Text_Delete(text, err);
  }
};

struct DataObject {
  FMData* data;
  DataObject() {
    FMErrorSlot err;
    data = FM_Data_Constructor1(err);
  }
  ~DataObject() {
    FMErrorSlot err;
    FM_Data_Delete(data, err);
  }
};

// Every test starts from a fresh host and must leave no object alive.
class FreshHost : public ::testing::Test {
 protected:
  void SetUp() override {
    fmhost::resetHost();
    liveAtStart = fmhost::liveObjectCount();
  }
  void TearDown() override {
    EXPECT_EQ(fmhost::liveObjectCount(), liveAtStart) << fmhost::liveObjectSummary();
    fmhost::resetHost();
  }
  int64_t liveAtStart = 0;
};
