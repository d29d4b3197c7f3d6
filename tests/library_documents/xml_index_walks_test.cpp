// XML path reads that walk a document's elements by index step on from the element the read before reached;
// what they give is what a read from the first element gives, however the documents change in between.
#include <gtest/gtest.h>

#include "../vm/compiled_program.h"

namespace {

// Scripts that read names by element index and return everything as one text, so each test
// compares a single string. In walk the loop always steps by 2, and with step 1 each turn also
// reads index i + 1: from 1 to 6 that gives 1,2,3,4,5,6, while step 2 gives 1,3,5. The other
// functions go backward, change the document mid-walk, alternate between two documents and fail
// past the end.
const std::string program = R"zev(package xmlwalks;
function walk(string text, int first, int last, int step)
  xml x;
  int i;
  string out;
  x = xml(text);
  out = "";
  for (i = first, last, 2)
    out = out + string(x["r.item[" + i + "].name"]) + ",";
    if (step == 1) then
      out = out + string(x["r.item[" + (i + 1) + "].name"]) + ",";
    endif
  endfor
  return out;
end
function walkDown(string text, int last)
  xml x;
  int i;
  string out;
  x = xml(text);
  out = "";
  for (i = last, 1, -1)
    out = out + string(x["r.item[" + i + "].name"]) + ",";
  endfor
  return out;
end
function walkWhileStoring(string text, string other)
  xml x;
  int i;
  string out;
  x = xml(text);
  out = "";
  for (i = 1, 5)
    out = out + string(x["r.item[" + i + "].name"]) + ",";
    if (i == 1) then
      x["r.extra"] = "stored";
    endif
    if (i == 3) then
      x = xml(other);
    endif
  endfor
  return out;
end
function twoDocuments(string a, string b)
  xml x;
  xml y;
  int i;
  string out;
  x = xml(a);
  y = xml(b);
  out = "";
  for (i = 1, 3)
    out = out + string(x["r.item[" + i + "].name"]) + string(y["r.item[" + i + "].name"]) + string(x["r.other[1]"]) + ",";
  endfor
  return out;
end
function pastTheEnd(string text)
  xml x;
  string out;
  x = xml(text);
  out = string(x["r.item[2].name"]);
  try
    out = out + string(x["r.item[3].name"]);
  catch
    out = out + "|missing";
  endtry
  return out + "|" + string(x["r.item[1].name"]);
end
)zev";

// Puts an "other" element after each even item, so items are not all adjacent siblings and a walk
// by index must pass over another name. items(3, "x") holds x1, x2, o2, x3, which makes r.other[1]
// the text o2.
std::string items(int n, const std::string& prefix) {
    std::string text = "<r>";
    for (int i = 1; i <= n; ++i) {
        text += "<item><name>" + prefix + std::to_string(i) + "</name></item>";
        if (i % 2 == 0) text += "<other>o" + std::to_string(i) + "</other>";
    }
    return text + "</r>";
}

class XmlIndexWalks : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        package = compileAndPlace(program);
    }
    std::string text(const std::string& function, const std::vector<RuntimeValue>& arguments) {
        return callPlaced(package, function, arguments).text;
    }
    int32_t package = -1;
};

TEST_F(XmlIndexWalks, ForwardBackwardAndSkippingWalksReadEveryElement) {
    const std::string doc = items(6, "n");
    EXPECT_EQ(text("walk", {textValue(doc), intValue(1), intValue(6), intValue(1)}), "n1,n2,n3,n4,n5,n6,");
    EXPECT_EQ(text("walkDown", {textValue(doc), intValue(6)}), "n6,n5,n4,n3,n2,n1,");
    EXPECT_EQ(text("walk", {textValue(doc), intValue(1), intValue(6), intValue(2)}), "n1,n3,n5,");
    EXPECT_EQ(text("walk", {textValue(doc), intValue(2), intValue(3), intValue(1)}), "n2,n3,");
}

TEST_F(XmlIndexWalks, StoresAndNewDocumentsAreReadAnew) {
    // After index 1 the script stores r.extra in the same document, and after index 3 it assigns
    // the second one. Indexes 4 and 5 must therefore come from the new document: b4 and b5,
    // although the first has an a4 and no fifth item.
    EXPECT_EQ(text("walkWhileStoring", {textValue(items(4, "a")), textValue(items(5, "b"))}), "a1,a2,a3,b4,b5,");
    // Each turn reads an item of x, the same index of y and then another name in x, so a position
    // remembered for one document or name must not serve another.
    EXPECT_EQ(text("twoDocuments", {textValue(items(3, "x")), textValue(items(3, "y"))}), "x1y1o2,x2y2o2,x3y3o2,");
    // The failed read of item 3 is caught, and item 1 must still be found afterwards.
    EXPECT_EQ(text("pastTheEnd", {textValue(items(2, "p"))}), "p2|missing|p1");
}

}  // namespace
