// A headless Dear ImGui context and one frame of a window of buttons in rows of ten: the ceiling
// the frame benchmarks report their ratios against.
#pragma once

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <string>
#include <vector>

// A headless context on a 1024 x 768 display at 16 ms a frame, its font atlas built.
class BenchImGuiContext {
public:
    BenchImGuiContext() {
        m_context = ImGui::CreateContext();
        ImGuiIO &io = ImGui::GetIO();
        io.DisplaySize = ImVec2(1024, 768);
        io.DeltaTime = 0.016f;
        io.IniFilename = nullptr;
        unsigned char *pixels;
        int width, height;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    }
    ~BenchImGuiContext() { ImGui::DestroyContext(m_context); }
    BenchImGuiContext(const BenchImGuiContext &) = delete;
    BenchImGuiContext &operator=(const BenchImGuiContext &) = delete;

private:
    ImGuiContext *m_context;
};

class BenchImGui {
public:
    explicit BenchImGui(int buttons) {
        for (int i = 0; i < buttons; ++i)
            m_labels.push_back("Control " + std::to_string(i));
    }

    void Frame() {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(100, 100));
        ImGui::SetNextWindowSize(ImVec2(800, 500));
        ImGui::Begin("Window");
        for (size_t i = 0; i < m_labels.size(); ++i) {
            if (i % 10)
                ImGui::SameLine();
            benchmark::DoNotOptimize(ImGui::Button(m_labels[i].c_str(), ImVec2(76, 22)));
        }
        ImGui::End();
        ImGui::Render();
        benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
    }

private:
    BenchImGuiContext m_context;
    std::vector<std::string> m_labels;
};
