// The installer's product, from its own PRODUCT resource (pejoin joins it to the program).
#include <windows.h>

#include "app/Instala_Vardo_Scan_F.h"
#include "app/Product.h"

namespace {
ProductConstants Load() {
    const HMODULE module = GetModuleHandleA(nullptr);
    const HRSRC found = FindResourceA(module, "PRODUCT", MAKEINTRESOURCEA(10));  // RT_RCDATA
    const HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    const char* bytes = loaded ? static_cast<const char*>(LockResource(loaded)) : nullptr;
    try {
        if (!bytes) throw Exception("o instalador n\xe3o traz o seu produto");
        return ProductFromText(std::string(bytes, SizeofResource(module, found)));
    } catch (const Exception& e) {
        const std::string text = "O instalador n\xe3o p\xf4" "de ser iniciado: " + e.Message();
        MessageBoxA(nullptr, text.c_str(), "Instala", MB_OK | MB_ICONERROR);
        ExitProcess(static_cast<UINT>(InstallExit::NotStarted));
    }
}
}  // namespace

const ProductConstants& Product() {
    static const ProductConstants product = Load();
    return product;
}
