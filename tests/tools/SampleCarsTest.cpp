// The sample cars: their models hold what the car set-up finds by name and
// by part class, the definitions name the models and liveries the tool
// writes, and the liveries' textures are where the loader looks for them.
#include "tools/DxtDecoder.h"
#include "tools/SampleModels.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

using namespace zvtools;

namespace
{

int NodeIndex(const SModelDef& model, const std::string& name)
{
    for (size_t i = 0; i < model.Nodes.size(); ++i)
        if (model.Nodes[i].Name == name)
            return int(i);
    return -1;
}

uint32_t PartClass(const SModelPartDef& part)
{
    return part.ThirdWord >> 19 & 31;
}

std::string Upper(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return s;
}

// The mean colour of a DXT1 file's top level.
std::array<double, 3> MeanColour(const std::vector<uint8_t>& dds)
{
    const auto word = [&](size_t at)
    {
        return uint32_t(dds[at]) | uint32_t(dds[at + 1]) << 8 | uint32_t(dds[at + 2]) << 16 |
               uint32_t(dds[at + 3]) << 24;
    };
    const uint32_t height = word(12), width = word(16);
    const SImage image = DecodeDxtImage(DxtFormat::Dxt1, width, height, dds.data() + 128);
    std::array<double, 3> sum{};
    for (const SPixel& p : image.Pixels)
    {
        sum[0] += p.R;
        sum[1] += p.G;
        sum[2] += p.B;
    }
    for (double& v : sum)
        v /= double(image.Pixels.size());
    return sum;
}

const SSampleTextureFolder& CarFolder(std::vector<SSampleTextureFolder>& folders)
{
    std::string error;
    EXPECT_TRUE(SampleTextureFolders(folders, error)) << error;
    return folders.at(1);
}

} // namespace

TEST(SampleCars, FiveCarsWithTheNodesTheCarFinds)
{
    const auto cars = SampleCars();
    ASSERT_EQ(cars.size(), 5u);
    for (const SSampleCar& car : cars)
    {
        SCOPED_TRACE(car.File);
        EXPECT_EQ(car.Path, "Graphics/Cars/" + car.File + ".mdl");
        ASSERT_EQ(car.Model.Models.size(), 1u);
        const SModelDef& model = car.Model.Models[0];
        EXPECT_EQ(model.Nodes[0].Name, car.Body); // loaded under CarBodyTexture
        EXPECT_FALSE(WriteModelFile(car.Model, ModelByteOrder::Little).empty());

        // Wheels and the steering wheel hang under the root; the front
        // wheels and the steering wheel own buffers, so new angles apply.
        for (const char* name : {"LWheel", "RWheel", "LRearWheel", "RRearWheel", "SteeringWheel"})
        {
            const int i = NodeIndex(model, name);
            ASSERT_GE(i, 1) << name;
            EXPECT_EQ(model.Nodes[i].Parent, 0) << name;
            EXPECT_EQ(model.Nodes[i].Type, NODE_MESH) << name;
            EXPECT_TRUE(model.Nodes[i].MatrixBuffer.has_value()) << name;
        }
        // Left is +z, forward +x: LWheel is front left.
        const auto& l = model.Nodes[NodeIndex(model, "LWheel")].Translation;
        const auto& r = model.Nodes[NodeIndex(model, "RWheel")].Translation;
        const auto& lr = model.Nodes[NodeIndex(model, "LRearWheel")].Translation;
        EXPECT_GT(l[2], 0.0f);
        EXPECT_FLOAT_EQ(r[2], -l[2]);
        EXPECT_GT(l[0], 0.0f);
        EXPECT_FLOAT_EQ(lr[0], -l[0]);

        // The steering wheel's y angle is driven by LWheel's.
        const SModelNodeDef& steering = model.Nodes[NodeIndex(model, "SteeringWheel")];
        ASSERT_EQ(steering.Constraints.size(), 1u);
        EXPECT_EQ(steering.Constraints[0].Kind, 1u);
        EXPECT_EQ(steering.Constraints[0].Component, 1u);
        EXPECT_EQ(steering.Constraints[0].Target, "LWheel");
        EXPECT_EQ(steering.Constraints[0].Factor, 0x3F800000u);
    }
}

TEST(SampleCars, BodyPartsCarryTheClassesTheSetUpLooksFor)
{
    for (const SSampleCar& car : SampleCars())
    {
        SCOPED_TRACE(car.File);
        const SModelDef& model = car.Model.Models[0];
        const SModelNodeDef& root = model.Nodes[0];
        ASSERT_EQ(root.Levels.size(), 2u);
        for (size_t level = 0; level < root.Levels.size(); ++level)
        {
            std::multiset<uint32_t> classes;
            for (const SModelPartDef& p : root.Levels[level].Parts)
            {
                classes.insert(PartClass(p));
                // The class lives in the third word only: in the first word
                // these bits switch depth, culling and blending.
                EXPECT_EQ(p.FirstWord & 0xF80000, 0x300000u);
            }
            for (uint32_t c : {5u, 1u, 19u})
                EXPECT_EQ(classes.count(c), 1u) << "level " << level << " class " << c;
            EXPECT_EQ(classes.count(20u), 2u) << "level " << level;
        }
        // The body is textured with the body texture, entry 0.
        for (const SModelPartDef& p : root.Levels[0].Parts)
            if (PartClass(p) == 5)
            {
                ASSERT_EQ(p.Textures.size(), 1u);
                EXPECT_EQ(car.Model.Textures[p.Textures[0]].Name, car.Body);
            }
        // Both vertex formats.
        std::set<uint32_t> formats;
        for (const SModelNodeDef& n : model.Nodes)
            for (const SModelLevelDef& l : n.Levels)
                for (const SModelPartDef& p : l.Parts)
                    formats.insert(p.Format);
        EXPECT_EQ(formats, (std::set<uint32_t>{0, 1}));
    }
}

TEST(SampleCars, TexturesArePackedOrLooseAndLiveriesReplaceOnlyTheBody)
{
    std::vector<SSampleTextureFolder> folders;
    const SSampleTextureFolder& folder = CarFolder(folders);
    EXPECT_EQ(folder.Folder, "Graphics/Cars/pic");
    std::map<std::string, std::vector<uint8_t>> packed, loose;
    for (const STexturePackEntry& e : folder.Packed)
        packed[e.Name] = e.Bytes;
    for (const STexturePackEntry& e : folder.Loose)
        loose[e.Name] = e.Bytes;
    for (const char* sprite : {"CarLights", "CarLightsStrong", "CarCircle"})
        EXPECT_EQ(loose.count(sprite), 1u) << sprite;

    for (const SSampleCar& car : SampleCars())
    {
        SCOPED_TRACE(car.File);
        const std::string livery = car.Body + car.LiverySuffix;
        ASSERT_EQ(loose.count(car.Body), 1u);
        ASSERT_EQ(loose.count(livery), 1u);
        EXPECT_EQ(packed.count(car.Body) + packed.count(livery), 0u);
        // Every texture the model names is in exactly one place; none but
        // the body starts with the body's name (the livery swaps by prefix).
        for (const SModelTextureDef& t : car.Model.Textures)
        {
            EXPECT_EQ(packed.count(t.Name) + loose.count(t.Name), 1u) << t.Name;
            if (t.Name != car.Body)
            {
                EXPECT_NE(Upper(t.Name).rfind(Upper(car.Body), 0), 0u) << t.Name;
            }
        }
        // The two liveries differ clearly in mean colour: red, then blue.
        const auto first = MeanColour(loose[car.Body]), second = MeanColour(loose[livery]);
        EXPECT_GT(first[0], first[2] + 60.0) << "livery 0 is red";
        EXPECT_GT(second[2], second[0] + 60.0) << "livery 1 is blue";
    }
}

TEST(SampleCars, DefinitionsNameTheModelsAndLiveries)
{
    for (const SSampleCar& car : SampleCars())
    {
        SCOPED_TRACE(car.File);
        std::ifstream in(zvtest::SourceDir() / "content" / "sample" / "Cars" / (car.File + ".def"));
        ASSERT_TRUE(in) << car.File;
        std::stringstream text;
        text << in.rdbuf();
        const std::string def = text.str();
        auto value = [&](const std::string& pattern)
        {
            std::smatch m;
            return std::regex_search(def, m, std::regex(pattern)) ? m[1].str() : std::string("(none)");
        };
        EXPECT_EQ(value(R"(\nModelLibrary = "([^"]*)\")"), car.File);
        EXPECT_EQ(value(R"(\nCarBodyTexture = "([^"]*)\")"), car.Body);
        EXPECT_EQ(value(R"(\[0\] = \{ Name = "([^"]*)\")"), car.Body);
        EXPECT_EQ(value(R"(\[1\] = \{ Name = "([^"]*)\")"), car.LiverySuffix);
        EXPECT_EQ(value(R"(\nTextures = (\d+))"), "2");
        char colours[64];
        std::snprintf(colours, sizeof colours, "FirstColor = \"0x%08X\", SecondColor = \"0x%08X\"",
                      car.FirstColour[1], car.SecondColour[1]);
        EXPECT_NE(def.find(std::string("[1] = { Name = \"") + car.LiverySuffix + "\", " + colours),
                  std::string::npos);
    }
}
