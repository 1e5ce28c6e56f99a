#!/usr/bin/env python3
"""Writes the files the package carries beside the programs, from the sources they describe:

  man PAGE.md OUT.gz [--tool TOOL] [--keys KEYBOARD.md] [--version V] [--date D]
      the manual page of PAGE.md (docs/man/), gzip-compressed; with --tool each "###" section
      under "Commands" gets the command's synopsis from `TOOL help`, and a command without a
      section still gets its synopsis and one-line summary; with --keys the "<!-- keys -->"
      marker becomes the table of docs/keyboard.md
  completion TOOL OUT      bash completion of every command and option of `TOOL help`
  metainfo TEMPLATE KEYBOARD.md OUT [NAME=VALUE...]
      the AppStream metainfo: @NAME@ replaced by VALUE, @KEYS@ by the keys as list items
  gzip IN OUT              a compressed copy without time stamp or file name (reproducible)
  check TOOL PAGE.md       fails when the page and `TOOL help` disagree (see below)

The help lines are "  USAGE   SUMMARY": the usage is the command's name and its arguments,
alternatives separated by " | "; an option is "--name", with its value after it ("--size BYTES",
"--format json|csv|gpx"); brackets mark what may be left out.
"""
import gzip
import html
import re
import subprocess
import sys
from dataclasses import dataclass, field


# ---------------------------------------------------------------------------------------------
# The tool's own description of itself.

@dataclass
class Option:
    name: str
    value: str = ""  # placeholder or "a|b|c"; empty: the option takes no value


@dataclass
class Command:
    name: str
    usage: str
    summary: str
    alternatives: list = field(default_factory=list)
    subcommands: list = field(default_factory=list)
    options: dict = field(default_factory=dict)


def is_placeholder(word):
    letters = re.sub(r"[^A-Za-z]", "", word)
    return bool(letters) and (letters.isupper() or re.fullmatch(r"[A-Z]+x[A-Z]+|[A-Z]+\.[a-z]+",
                                                                 word.strip("[]|.")) is not None)


def is_choice_list(word):
    return "|" in word and re.fullmatch(r"[a-z0-9-]+(\|[a-z0-9-]+)+", word) is not None


def parse_alternative(command, text):
    """Subcommands and options of one alternative of a usage."""
    groups = re.findall(r"\[[^\]]*\]|\S+", text)
    first = True
    for index, group in enumerate(groups):
        if group.startswith("["):
            inner = group[1:-1].split()
            if inner and inner[0].startswith("--"):
                command.options.setdefault(inner[0], Option(inner[0], " ".join(inner[1:2])))
            first = False
            continue
        if group.startswith("--"):
            following = groups[index + 1] if index + 1 < len(groups) else ""
            takes_value = not following.startswith("[") and (is_choice_list(following) or
                                                             is_placeholder(following))
            command.options.setdefault(group, Option(group, following if takes_value else ""))
        elif first and re.fullmatch(r"[a-z][a-z0-9-]*(\|[a-z][a-z0-9-]*)*", group):
            for word in group.split("|"):
                if word not in command.subcommands:
                    command.subcommands.append(word)
        first = False


def parse_help(text):
    commands = []
    listing = False
    for line in text.splitlines():
        if line.strip() == "commands:":
            listing = True
            continue
        if not listing or not line.startswith("  ") or not line.strip():
            continue
        parts = re.split(r"\s{3,}", line.strip(), maxsplit=1)
        usage, summary = parts[0], parts[1] if len(parts) > 1 else ""
        name = usage.split()[0]
        command = Command(name, usage, summary)
        for n, alternative in enumerate(usage.split(" | ")):
            alternative = alternative.strip()
            if n == 0:
                alternative = alternative[len(name):].strip()
            command.alternatives.append(f"{name} {alternative}".strip())
            parse_alternative(command, alternative)
        commands.append(command)
    return commands


def tool_commands(tool):
    result = subprocess.run([tool, "help"], capture_output=True, text=True, check=True)
    commands = parse_help(result.stdout)
    if not commands:
        sys.exit(f"{tool} help lists no commands")
    return commands


# ---------------------------------------------------------------------------------------------
# Markdown of docs/man/ to troff.

def escape(text):
    return text.replace("\\", "\\e")


def code(text):
    """Words in bold, placeholders in italics, the brackets and ellipses around them roman."""
    out = []
    for word in text.split(" "):
        match = re.fullmatch(r"(\[*)(.*?)(\]*(?:\.\.\.)?\]*)", word)
        opening, core, closing = match.groups() if match else ("", word, "")
        if not core:
            out.append(escape(word))
            continue
        font = "I" if is_placeholder(core) else "B"
        out.append(f"{opening}\\f{font}{escape(core).replace('-', chr(92) + '-')}\\fR{closing}")
    return " ".join(out)


def inline(text):
    parts = text.split("`")
    return "".join(code(part) if n % 2 else escape(part) for n, part in enumerate(parts))


def troff_lines(text):
    lines = []
    for line in text.split("\n"):
        if line.startswith((".", "'")):
            line = "\\&" + line
        lines.append(line)
    return lines


def keyboard_rows(path):
    """(key, action) of each row of the keyboard table."""
    rows = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            cells = [cell.strip() for cell in line.strip().strip("|").split("|")]
            if not line.startswith("|") or len(cells) != 2:
                continue
            if cells[0] == "key" or set(cells[0]) <= set("-: "):
                continue
            rows.append((cells[0].replace("`", ""), cells[1].replace("`", "")))
    return rows


@dataclass
class Block:
    kind: str  # "para", "item", "code", "heading2", "heading3", "keys"
    text: str = ""
    term: str = ""  # Markdown: one or more `code` spans


def parse_markdown(path):
    with open(path, encoding="utf-8") as f:
        source = f.read()
    title = None
    blocks = []
    lines = source.split("\n")
    i = 0
    in_comment = False
    paragraph = []

    def flush():
        if paragraph:
            blocks.append(Block("para", " ".join(paragraph)))
            paragraph.clear()

    while i < len(lines):
        line = lines[i]
        stripped = line.strip()
        i += 1
        if in_comment:
            in_comment = "-->" not in line
            continue
        if stripped == "<!-- keys -->":
            flush()
            blocks.append(Block("keys"))
            continue
        if stripped.startswith("<!--"):
            flush()
            in_comment = "-->" not in stripped
            continue
        if stripped.startswith("```"):
            flush()
            body = []
            while i < len(lines) and not lines[i].strip().startswith("```"):
                body.append(lines[i])
                i += 1
            i += 1
            blocks.append(Block("code", "\n".join(body)))
            continue
        if line.startswith("# "):
            title = line[2:].strip()
            continue
        if line.startswith("## "):
            flush()
            blocks.append(Block("heading2", line[3:].strip()))
            continue
        if line.startswith("### "):
            flush()
            blocks.append(Block("heading3", line[4:].strip()))
            continue
        if line.startswith("- "):
            flush()
            item = [line[2:].strip()]
            while i < len(lines) and lines[i].startswith("  ") and lines[i].strip():
                item.append(lines[i].strip())
                i += 1
            text = " ".join(item)
            match = re.match(r"(`[^`]*`(?:, `[^`]*`)*):\s*(.*)", text)
            if match:
                blocks.append(Block("item", match.group(2), match.group(1)))
            else:
                blocks.append(Block("item", text, ""))
            continue
        if not stripped:
            flush()
            continue
        paragraph.append(stripped)
    flush()
    if title is None:
        sys.exit(f"{path}: the page has no '# name(section) -- summary' title")
    return title, blocks


def command_sections(blocks):
    """The "###" sections under "## Commands": {name: [blocks]}, and the blocks around them."""
    before, sections, after = [], {}, []
    current = None
    state = "before"
    for block in blocks:
        if block.kind == "heading2":
            if block.text.lower() == "commands":
                state = "commands"
                before.append(block)
                continue
            if state == "commands":
                state = "after"
        if state == "commands" and block.kind == "heading3":
            current = sections.setdefault(block.text, [])
            continue
        if state == "commands" and current is not None:
            current.append(block)
        elif state == "after":
            after.append(block)
        else:
            before.append(block)
    return before, sections, after


def render_blocks(blocks, out, keys):
    for block in blocks:
        if block.kind == "heading2":
            out.append(f".SH {block.text.upper()}")
        elif block.kind == "heading3":
            out.append(f".SS {escape(block.text)}")
        elif block.kind == "para":
            out.append(".PP")
            out.extend(troff_lines(inline(block.text)))
        elif block.kind == "item":
            out.append(".TP")
            out.extend(troff_lines(inline(block.term) if block.term else "\\(bu"))
            out.extend(troff_lines(inline(block.text)))
        elif block.kind == "code":
            out.extend([".PP", ".RS 4", ".nf"])
            out.extend(troff_lines(escape(block.text).replace("-", "\\-")))
            out.extend([".fi", ".RE"])
        elif block.kind == "keys":
            for key, action in keys:
                out.append(".TP")
                out.extend(troff_lines(f"\\fB{escape(key)}\\fR"))
                out.extend(troff_lines(escape(action)))


def render_page(page, commands, keys, version, date):
    title, blocks = parse_markdown(page)
    match = re.fullmatch(r"(\S+)\((\d)\)\s+--\s+(.*)", title)
    if not match:
        sys.exit(f"{page}: the title must read 'name(section) -- summary'")
    name, section, summary = match.groups()
    out = [f'.TH {name.upper()} {section} "{date}" "tark810 {version}" "User Commands"',
           ".SH NAME", f"{escape(name)} \\- {escape(summary)}"]
    if commands is None:
        render_blocks(blocks, out, keys)
        return "\n".join(out) + "\n"
    before, sections, after = command_sections(blocks)
    render_blocks(before, out, keys)
    for command in sorted(commands, key=lambda c: c.name):
        out.append(f".SS {escape(command.name)}")
        out.append(".br\n".join(code(alternative) + "\n" for alternative in
                                command.alternatives).rstrip("\n"))
        described = sections.get(command.name)
        render_blocks(described if described else [Block("para", command.summary)], out, keys)
    render_blocks(after, out, keys)
    return "\n".join(out) + "\n"


def write_gzip(data, path):
    with open(path, "wb") as raw:
        with gzip.GzipFile(filename="", mode="wb", compresslevel=9, fileobj=raw, mtime=0) as f:
            f.write(data)


# ---------------------------------------------------------------------------------------------
# Bash completion.

PATH_VALUES = {"FILE", "PACK", "RECORDING", "TARGET", "OUT", "OUT.png"}
FOLDER_VALUES = {"DIR", "FOLDER", "CARD"}


def shell_words(words):
    return " ".join(words)


def completion(commands):
    names = sorted(c.name for c in commands) + ["help"]
    cases, values = [], []
    for command in sorted(commands, key=lambda c: c.name):
        cases.append(f'        {command.name}) subcommands="{shell_words(command.subcommands)}"; '
                     f'options="{shell_words(sorted(command.options))}" ;;')
        for option in sorted(command.options.values(), key=lambda o: o.name):
            if not option.value:
                continue
            pattern = f'"{command.name} {option.name}"'
            if is_choice_list(option.value):
                action = f'_tark810_tool_reply -W "{shell_words(option.value.split("|"))}"'
            elif option.value in FOLDER_VALUES:
                action = "_tark810_tool_reply -d"
            elif option.value in PATH_VALUES:
                action = "_tark810_tool_reply -f"
            else:
                action = ":"  # a value to type: nothing to offer
            values.append(f"        {pattern}) {action}; return ;;")
    return f"""# Bash completion of tark810-tool, written by the build from `tark810-tool help`.

_tark810_tool_reply() {{
    mapfile -t COMPREPLY < <(compgen "$@" -- "$cur")
}}

_tark810_tool() {{
    local cur=${{COMP_WORDS[COMP_CWORD]}} prev=${{COMP_WORDS[COMP_CWORD - 1]}}
    local command=${{COMP_WORDS[1]}} subcommands="" options=""
    COMPREPLY=()
    if ((COMP_CWORD == 1)); then
        _tark810_tool_reply -W "{shell_words(names)}"
        return
    fi
    case $command in
{chr(10).join(cases)}
        *) return ;;
    esac
    case "$command $prev" in
{chr(10).join(values)}
    esac
    if ((COMP_CWORD == 2)) && [[ -n $subcommands && $cur != -* ]]; then
        _tark810_tool_reply -W "$subcommands"
    elif [[ $cur == -* ]]; then
        _tark810_tool_reply -W "$options"
    else
        _tark810_tool_reply -f
    fi
}}

complete -o filenames -F _tark810_tool tark810-tool
"""


# ---------------------------------------------------------------------------------------------

def check(commands, page):
    """What a new command or option that nobody described looks like: a list of problems."""
    _, blocks = parse_markdown(page)
    _, sections, _ = command_sections(blocks)
    problems = []
    names = {c.name for c in commands}
    for command in commands:
        section = sections.get(command.name)
        if section is None:
            problems.append(f'the command "{command.name}" has no "### {command.name}" section')
            continue
        terms = {word.strip("`,") for b in section if b.kind == "item"
                 for word in b.term.split()}
        for option in command.options:
            if option not in terms:
                problems.append(f'the option "{option}" of "{command.name}" has no '
                                f'"- `{option}`: ..." item in its section')
    for name in sections:
        if name not in names:
            problems.append(f'the section "### {name}" names no command of the tool')
    return problems


def main(argv):
    if len(argv) < 2:
        sys.exit(__doc__)
    action, args = argv[1], argv[2:]
    if action == "man":
        page, out = args[0], args[1]
        flags = dict(zip(args[2::2], args[3::2]))
        commands = tool_commands(flags["--tool"]) if "--tool" in flags else None
        keys = keyboard_rows(flags["--keys"]) if "--keys" in flags else []
        text = render_page(page, commands, keys, flags.get("--version", ""),
                           flags.get("--date", ""))
        write_gzip(text.encode("utf-8"), out)
    elif action == "completion":
        with open(args[1], "w", encoding="utf-8") as f:
            f.write(completion(tool_commands(args[0])))
    elif action == "metainfo":
        with open(args[0], encoding="utf-8") as f:
            text = f.read()
        items = "\n      ".join(f"<li>{html.escape(key)}: {html.escape(action)}</li>"
                                for key, action in keyboard_rows(args[1]))
        text = text.replace("@KEYS@", items)
        for pair in args[3:]:
            name, _, value = pair.partition("=")
            text = text.replace(f"@{name}@", html.escape(value))
        leftover = re.findall(r"@[A-Z_]+@", text)
        if leftover:
            sys.exit(f"{args[0]}: no value for {', '.join(leftover)}")
        with open(args[2], "w", encoding="utf-8") as f:
            f.write(text)
    elif action == "gzip":
        with open(args[0], "rb") as f:
            write_gzip(f.read(), args[1])
    elif action == "check":
        problems = check(tool_commands(args[0]), args[1])
        for problem in problems:
            print(f"{args[1]}: {problem}", file=sys.stderr)
        sys.exit(1 if problems else 0)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
