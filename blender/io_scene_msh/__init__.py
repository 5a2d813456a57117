"""File > Import > Velun 2030V Mesh (.msh): the files' models, read by the same
plug-in qmhost runs (through the qmmsh package carried inside), as Blender
collections, meshes, materials and empties."""
import os

import bpy
from bpy.props import BoolProperty, CollectionProperty, IntProperty, StringProperty
from bpy_extras.io_utils import ImportHelper

from . import compat

# Blender 4.2+ reads blender_manifest.toml beside this file instead; the two
# say the same (a test compares them).
bl_info = {
    'name': 'Velun 2030V Mesh format',
    'author': 'qmMSH2030Vimporter team',
    'version': (1, 0, 0),
    'blender': (3, 4, 0),
    'location': 'File > Import > Velun 2030V Mesh (.msh)',
    'description': 'Imports Velun 2030V meshes with their detail levels, materials and hardpoints',
    'category': 'Import-Export',
}


class ImportMsh(bpy.types.Operator, ImportHelper):
    """Import Velun 2030V meshes"""
    bl_idname = 'import_scene.msh'
    bl_label = 'Import MSH'
    bl_options = {'REGISTER', 'UNDO', 'PRESET'}

    filename_ext = '.msh'
    filter_glob: StringProperty(default='*.msh', options={'HIDDEN'})
    files: CollectionProperty(type=bpy.types.OperatorFileListElement, options={'HIDDEN', 'SKIP_SAVE'})
    directory: StringProperty(subtype='DIR_PATH', options={'HIDDEN', 'SKIP_SAVE'})

    level: IntProperty(
        name='Level', default=0, min=0, max=99,
        description='The detail level to import (0 is the finest); with All Levels, the one shown')
    all_levels: BoolProperty(
        name='All Levels', default=False,
        description='Import every detail level, each in a collection of its own, only Level shown')
    markers: BoolProperty(
        name='Markers', default=True,
        description="The hardpoints as empties, one per point, in the hardpoint's colour")
    texture_folders: StringProperty(
        name='Texture Folders', default='',
        description='More folders to find the images in after the file\'s own, '
                    'separated by "{}"'.format(os.pathsep))
    pack_images: BoolProperty(
        name='Pack Images', default=False,
        description='Keep the images inside the .blend file')

    def paths(self):
        names = [f.name for f in self.files if f.name]
        if names:
            return [os.path.join(self.directory, name) for name in names]
        return [self.filepath]

    def execute(self, context):
        from .importer import ImportOptions, LevelMissing, build_file
        from .materials import MaterialLibrary
        try:
            from . import qmmsh
        except Exception as error:  # the libraries inside the add-on could not be loaded
            self.report({'ERROR'}, f'The MSH reader could not be loaded: {error}')
            return {'CANCELLED'}

        options = ImportOptions(self.level, self.all_levels, self.markers)
        folders = [f for f in self.texture_folders.split(os.pathsep) if f.strip()]
        library = MaterialLibrary([bpy.path.abspath(f) for f in folders], self.pack_images)
        target = context.view_layer.active_layer_collection.collection
        imported = []
        done = 0
        for path in self.paths():
            name = os.path.basename(path)
            try:
                model = qmmsh.load(path)
            except qmmsh.ReadError as error:
                self.report({'ERROR'}, f'{name}: cannot be read: {error.reason}')
                continue
            except (MemoryError, OSError) as error:
                self.report({'ERROR'}, f'{name}: cannot be read: {error}')
                continue
            try:
                result = build_file(model, path, options, library)
            except LevelMissing as error:
                self.report({'ERROR'}, f'{name}: {error}')
                continue
            except Exception as error:  # what the file made is gone; the next file may do
                self.report({'ERROR'}, f'{name}: could not be imported: {error}')
                continue
            target.children.link(result.collection)
            _hide(context.view_layer.layer_collection, set(result.hidden))
            for message in result.messages:
                self.report({'WARNING'}, f'{name}: {message}')
            if result.missing_textures:
                self.report({'WARNING'}, '{}: images not found (kept as placeholders): {}'.format(
                    name, ', '.join(result.missing_textures)))
            imported.extend(result.objects)
            done += 1
        if not done:
            return {'CANCELLED'}
        _select(context, imported)
        return {'FINISHED'}

    def draw(self, context):
        layout = self.layout
        layout.use_property_split = True
        layout.prop(self, 'level')
        layout.prop(self, 'all_levels')
        layout.prop(self, 'markers')
        layout.prop(self, 'texture_folders')
        layout.prop(self, 'pack_images')


def _hide(layer_collection, collections):
    """Hides the level collections not shown, in the view layer (the eye) and in renders."""
    if not collections:
        return
    stack = [layer_collection]
    while stack:
        layer = stack.pop()
        if layer.collection in collections:
            layer.hide_viewport = True
            layer.collection.hide_render = True
        stack.extend(layer.children)


def _select(context, objects):
    """What was imported becomes the selection, as after Blender's own imports."""
    for obj in context.view_layer.objects.selected:
        obj.select_set(False)
    for obj in objects:
        if obj.visible_get(view_layer=context.view_layer):
            obj.select_set(True)


def menu_import(self, context):
    self.layout.operator(ImportMsh.bl_idname, text='Velun 2030V Mesh (.msh)')


_classes = [ImportMsh]

_FileHandler = compat.file_handler_base()
if _FileHandler is not None:
    class MshFileHandler(_FileHandler):
        """Dropping .msh files on a 3D view imports them."""
        bl_idname = 'IO_FH_msh'
        bl_label = 'Velun 2030V Mesh'
        bl_import_operator = 'import_scene.msh'
        bl_file_extensions = '.msh'

        @classmethod
        def poll_drop(cls, context):
            return context.area is not None and context.area.type == 'VIEW_3D'

    _classes.append(MshFileHandler)


def register():
    for cls in _classes:
        bpy.utils.register_class(cls)
    bpy.types.TOPBAR_MT_file_import.append(menu_import)


def unregister():
    bpy.types.TOPBAR_MT_file_import.remove(menu_import)
    for cls in reversed(_classes):
        bpy.utils.unregister_class(cls)
