"""Finding the image a material names, as qmhost's saves find it.

A material named after a texture file (``hull.tga``, or ``hull.tga@boo`` with
the file's material flag) shows that file, looked up by name in any letter
case beside the ``.msh`` file, then in each extra folder; a marker's material
(``#name#``) names no texture. Nothing here needs Blender.
"""
import os
import stat

FLAGGED_SUFFIX = '@boo'


def texture_of(material_name):
    """The file name a material's name points at, or '' for none."""
    if len(material_name) >= 2 and material_name.startswith('#') and material_name.endswith('#'):
        return ''
    name = material_name
    if len(name) > len(FLAGGED_SUFFIX) and name.endswith(FLAGGED_SUFFIX):
        name = name[:-len(FLAGGED_SUFFIX)]
    # A name written on another system may carry that system's folders.
    name = name[max(name.rfind('/'), name.rfind('\\')) + 1:]
    return '' if name in ('.', '..') else name


def _lower(name):
    # ASCII letters only, as the command line compares: the names are bytes.
    return name.lower()


class TextureFinder:
    """Looks textures up in a list of folders, listing each folder once.

    Names are compared as bytes (a host name is latin-1: each character one
    byte), so a file name in any encoding is found when its bytes agree.
    """

    def __init__(self, folders):
        self._folders = [os.fsencode(folder) for folder in folders]
        self._listed = {}

    def _names(self, folder):
        if folder not in self._listed:
            try:
                # Sorted: the same choice on every run where names differ only in case.
                self._listed[folder] = sorted(os.listdir(folder))
            except OSError:
                self._listed[folder] = []
        return self._listed[folder]

    def find(self, texture):
        """The path (str, as the file system gives it) of the texture's file, or None."""
        wanted = texture.encode('latin-1')
        for folder in self._folders:
            match = None
            for name in self._names(folder):
                if _lower(name) != _lower(wanted):
                    continue
                if match is None or name == wanted:
                    match = name
            if match is None:
                continue
            path = os.path.join(folder, match)
            try:
                if stat.S_ISREG(os.stat(path).st_mode):
                    return os.fsdecode(path)
            except OSError:
                pass
        return None


def search_folders(msh_path, extra_folders):
    """Beside the file first, then the extra folders, in order."""
    return [os.path.dirname(msh_path) or '.'] + [folder for folder in extra_folders if folder]
