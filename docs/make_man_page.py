#!/usr/bin/python3
"""Writes qmhost's manual page from the program's own help, so the two never
disagree: `qmhost --help` gives the synopsis, the options and the list of
commands, and `qmhost help COMMAND` each command's section.

    make_man_page.py QMHOST OUT.1.gz

The help is CLI11's layout: a title line, "Usage:", then headed blocks
("Options:", "Positionals:", "Commands:") whose entries start two spaces in
with the description in a column further right, continued on deeper lines;
then free paragraphs. What the help says of the machine it runs on (the
build folder's plug-in, this machine's memory and cores) is left out: the page
is made on the build machine and read on others.
"""
import gzip
import re
import subprocess
import sys

# An entry of a block: the name column, at least two spaces, its description.
ENTRY = re.compile(r'^  (\S.*?)(?:\s{2,}(\S.*))?$')

# Facts of the build machine in the help, and what the page says instead.
MACHINE_FACTS = [
    (re.compile(r'(--plugin MODULE)=\S+'), r'\1'),
    (re.compile(r', if lower: [0-9.]+ [KMGT]?i?B'), ', if lower'),
    (re.compile(r'one per core, [0-9]+ here'), 'one per core'),
]


def help_text(qmhost, *args):
    result = subprocess.run([qmhost, *args], capture_output=True, text=True, check=False)
    if result.returncode != 0 or not result.stdout.strip():
        sys.exit(f"make_man_page: {qmhost} {' '.join(args)} exited with {result.returncode}: "
                 f"{result.stderr.strip()}")
    text = result.stdout
    for pattern, replacement in MACHINE_FACTS:
        text = pattern.sub(replacement, text)
    return text


def roff(text):
    """Plain text as roff: backslashes and hyphens escaped, a line never
    starting with a control character."""
    text = text.replace('\\', '\\e').replace('-', '\\-')
    return '\\&' + text if text[:1] in ('.', "'") else text


def parse(text):
    """(title, usage, blocks, paragraphs): blocks is a list of (heading,
    [(name, description)]), paragraphs a list of lists of lines."""
    lines = text.rstrip('\n').split('\n')
    title = lines[0].strip()
    usage = ''
    blocks, paragraphs = [], []
    entries = None
    paragraph = []
    for line in lines[1:]:
        if line.startswith('Usage: '):
            usage = line[len('Usage: '):].strip()
            entries = None
        elif re.fullmatch(r'[A-Z][A-Za-z ]*:', line):
            entries = []
            blocks.append((line[:-1], entries))
        elif not line.strip():
            if paragraph:
                paragraphs.append(paragraph)
                paragraph = []
            entries = None
        elif entries is not None and line.startswith('    ') and entries:
            # A continued description, or one that starts on the next line
            # because the name filled its column.
            name, description = entries[-1]
            entries[-1] = (name, (description + '\n' if description else '') + line.strip())
        elif entries is not None and line.startswith('  '):
            match = ENTRY.match(line)
            entries.append((match.group(1).strip(), match.group(2) or ''))
        else:
            paragraph.append(line.strip())
    if paragraph:
        paragraphs.append(paragraph)
    return title, usage, blocks, paragraphs


def entry_name(name):
    """'-o,--output OUT' as bold options and an italic argument."""
    words = name.split(' ')
    options = ', '.join(f'\\fB{roff(option)}\\fR' for option in words[0].split(','))
    rest = ' '.join(f'\\fI{roff(word)}\\fR' for word in words[1:])
    return options + (' ' + rest if rest else '')


def write_entries(out, entries, heading):
    for name, description in entries:
        out.append('.TP')
        if heading == 'Positionals':
            out.append(f'\\fI{roff(name.split(" ")[0])}\\fR')
        else:
            out.append(entry_name(name))
        for i, line in enumerate(description.split('\n')):
            if i and re.match(r'^\S+: ', line):
                # The lines of a list of values (--to's formats) each on
                # their own line.
                out.append('.br')
            out.append(roff(line))


def write_paragraphs(out, paragraphs):
    for paragraph in paragraphs:
        out.append('.PP')
        out.extend(roff(line) for line in paragraph)


def main():
    if len(sys.argv) != 3:
        sys.exit('usage: make_man_page.py QMHOST OUT.1.gz')
    qmhost, output = sys.argv[1:]
    version = help_text(qmhost, '--version').split()[-1]
    title, usage, blocks, paragraphs = parse(help_text(qmhost, '--help'))
    commands = [name for heading, entries in blocks if heading == 'Commands'
                for name, _ in entries]
    if not commands:
        sys.exit(f'make_man_page: {qmhost} --help lists no commands')

    name, _, summary = title.partition(': ')
    out = [
        f'.TH QMHOST 1 "" "qmhost {roff(version)}" "User Commands"',
        '.SH NAME',
        f'qmhost \\- {roff(summary.rstrip("."))}',
        '.SH SYNOPSIS',
        f'.B {roff(name)}',
        roff(usage.partition(' ')[2]),
    ]
    for command in commands:
        out += ['.br', f'.B qmhost {roff(command)}', roff(
            parse(help_text(qmhost, 'help', command))[1].partition(command)[2].strip())]
    out += ['.SH DESCRIPTION', roff(summary[:1].upper() + summary[1:])]
    write_paragraphs(out, paragraphs)
    for heading, entries in blocks:
        out.append(f'.SH {roff(heading.upper())}')
        # Each command has a section of its own below.
        if heading != 'Commands':
            write_entries(out, entries, heading)

    for command in commands:
        command_title, command_usage, command_blocks, command_paragraphs = parse(
            help_text(qmhost, 'help', command))
        out += [f'.SS qmhost {roff(command)}', roff(command_title)]
        write_paragraphs(out, command_paragraphs)
        for heading, entries in command_blocks:
            out += ['.PP', f'\\fI{roff(heading)}\\fR', '.RS']
            write_entries(out, entries, heading)
            out.append('.RE')
    out += ['.SH FILES',
            '.TP',
            roff('lib/qmhost/qmMSH2030Vimporter.so'),
            roff('The plug-in qmhost loads by default, in the tree qmhost is installed in.'),
            '.TP',
            roff('share/qmhost/sample.msh'),
            roff('A sample file, with its textures beside it.')]

    page = '\n'.join(out) + '\n'
    # mtime 0: the same help makes the same bytes.
    with open(output, 'wb') as file, gzip.GzipFile(fileobj=file, mode='wb', mtime=0,
                                                     filename='') as packed:
        packed.write(page.encode())
    return 0


if __name__ == '__main__':
    sys.exit(main())
