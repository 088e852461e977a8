#include "cli.h"

#include <optional>

#include "base/format.h"

namespace bexo {
namespace {

struct BooleanOption {
    std::string_view name;
    bool Options::*field;
    std::string_view help;
};

constexpr BooleanOption kOptions[] = {
    {"scan", &Options::scan, "Executa uma leitura única no terminal e encerra"},
    {"json", &Options::json, "Imprime o status dos dispositivos em JSON e encerra"},
    {"text", &Options::text, "Imprime resumo em uma linha (para barras externas) e encerra"},
    {"demo", &Options::demo, "Executa com dispositivos de exemplo (testes e screenshots)"},
    {"quit", &Options::quit, "Encerra uma instância em execução do Bexo"},
    {"diag", &Options::diag, "Lista endpoints HID USB, falhas de abertura e dispositivos Bluetooth"},
    {"install", &Options::install, "Instala o Bexo em %LocalAppData%\\Bexo com atalho no Menu Iniciar"},
    {"uninstall", &Options::uninstall, "Remove o Bexo, atalho do Menu Iniciar e registro do sistema"},
    {"quiet", &Options::quiet, "Executa --install/--uninstall sem exibir janelas de confirmação"},
};

std::optional<bool> parseBool(std::string_view v) {
    if (v == "1" || v == "t" || v == "T" || v == "true" || v == "TRUE" || v == "True") return true;
    if (v == "0" || v == "f" || v == "F" || v == "false" || v == "FALSE" || v == "False") return false;
    return std::nullopt;
}

}  // namespace

Result<Options> ParseOptions(const std::vector<std::string>& args) {
    Options o;
    for (const std::string& arg : args) {
        if (arg == "--") break;
        if (arg.size() < 2 || arg[0] != '-') continue;  // positional: ignored
        std::string_view body(arg);
        body.remove_prefix(body.starts_with("--") ? 2 : 1);
        if (body.empty() || body[0] == '-' || body[0] == '=')
            return Fail(Sprintf("sintaxe de opção inválida: %s", arg));
        std::string_view name = body;
        std::optional<std::string_view> value;
        if (const auto eq = body.find('='); eq != std::string_view::npos) {
            name = body.substr(0, eq);
            value = body.substr(eq + 1);
        }
        if (name == "h" || name == "help") {
            o.help = true;
            return o;
        }
        const BooleanOption* option = nullptr;
        for (const auto& s : kOptions)
            if (s.name == name) option = &s;
        if (!option) return Fail(Sprintf("opção desconhecida: -%s", name));
        bool on = true;
        if (value) {
            auto b = parseBool(*value);
            if (!b) return Fail(Sprintf("valor inválido %q para a opção -%s (use true ou false)", *value, name));
            on = *b;
        }
        o.*(option->field) = on;
    }
    return o;
}

std::string Usage(std::string_view program) {
    std::string out = Sprintf("Uso: %s [opções]\n\n", program);
    out += "Sem opções, o Bexo fica na área de notificação e monitora as baterias.\n";
    out += "Cada opção aceita - ou --, e também =true ou =false.\n\n";
    for (const auto& s : kOptions)
        out += Sprintf("  --%-11s %s\n", s.name, s.help);
    out += Sprintf("  --%-11s %s\n", "help, -h", "Mostra esta ajuda e encerra");
    return out;
}

}  // namespace bexo
