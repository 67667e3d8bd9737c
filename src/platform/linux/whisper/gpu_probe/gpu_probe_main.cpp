// SPDX-License-Identifier: MIT
// veskaro-gpu-probe MODULE: loads ggml's GPU backend module and prints each
// GPU that starts and takes a buffer, one line each: "discrete" or
// "integrated", a tab, the GPU's name. The recogniser runs it in a process
// of its own before it loads the module itself, because a GPU driver that
// crashes while it starts would end the program with it.
#include <cstdio>

#include <ggml-backend.h>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: veskaro-gpu-probe MODULE\n");
        return 2;
    }
    ggml_backend_reg_t reg = ggml_backend_load(argv[1]);
    if (!reg)
        return 1;
    for (size_t i = 0; i < ggml_backend_reg_dev_count(reg); ++i) {
        ggml_backend_dev_t device = ggml_backend_reg_dev_get(reg, i);
        const auto type = ggml_backend_dev_type(device);
        if (type != GGML_BACKEND_DEVICE_TYPE_GPU && type != GGML_BACKEND_DEVICE_TYPE_IGPU)
            continue;
        ggml_backend_t backend = ggml_backend_dev_init(device, nullptr);
        if (!backend)
            continue;
        ggml_backend_buffer_t buffer = ggml_backend_alloc_buffer(backend, 1 << 20);
        if (buffer) {
            ggml_backend_buffer_free(buffer);
            std::printf("%s\t%s\n", type == GGML_BACKEND_DEVICE_TYPE_GPU ? "discrete" : "integrated",
                        ggml_backend_dev_description(device));
        }
        ggml_backend_free(backend);
    }
    return 0;
}
