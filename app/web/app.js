// The browser side of `dat-tool serve`: a hash router over the JSON API under /api/.
// Every text that comes from a file (names, labels, strings) reaches the page through
// textContent or attribute setters, never as markup.
'use strict';

const PAGE_SIZE = 100;
const HEX_VIEW_BYTES = 4096;
const MAP_PX_PER_LANDBLOCK = 8;
const TEXTURE_MIN_SHOWN = 256;
const TERRAIN_TYPE = 0xFE;
const MAP_LIST_LIMIT = 256;
const PROPERTY_MAPS = ['int', 'int64', 'bool', 'float', 'string', 'data_id', 'instance_id'];

// ---- small helpers -------------------------------------------------------------------------

function el(tag, attrs, ...children) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(attrs || {})) {
    if (value === undefined || value === null) continue;
    if (key === 'class') node.className = value;
    else if (key === 'text') node.textContent = value;
    else if (key.startsWith('on')) node.addEventListener(key.slice(2), value);
    else if (key in node && typeof node[key] !== 'function') node[key] = value;
    else if (value !== false) node.setAttribute(key, value === true ? '' : String(value));
  }
  for (const child of children.flat()) {
    if (child === undefined || child === null || child === false) continue;
    node.append(child instanceof Node ? child : document.createTextNode(String(child)));
  }
  return node;
}

function hex(n, digits = 8) {
  return Number(n).toString(16).toUpperCase().padStart(digits, '0');
}

function typeCode(n) {
  return '0x' + hex(n, 2);
}

function show(value) {
  if (value === null || value === undefined) return 'null';
  if (typeof value === 'object') return JSON.stringify(value);
  return String(value);
}

// A link to a view: path plus the non-empty query members.
function route(path, params = {}) {
  const query = new URLSearchParams();
  for (const [key, value] of Object.entries(params)) {
    if (value !== undefined && value !== null && value !== '') query.set(key, value);
  }
  const text = query.toString();
  return '#' + path + (text ? '?' + text : '');
}

function apiUrl(path, params = {}) {
  return route(path, params).slice(1);
}

class ApiError extends Error {
  constructor(status, message) {
    super(message);
    this.status = status;
  }
}

async function fetchOk(url, init) {
  let response;
  try {
    response = await fetch(url, init);
  } catch (e) {
    throw new ApiError(0, 'The server did not answer (' + e.message + ')');
  }
  if (!response.ok) {
    let message = response.statusText || 'request failed';
    try {
      const body = await response.json();
      if (body && typeof body.error === 'string') message = body.error;
    } catch (_) { /* not a JSON error document */ }
    throw new ApiError(response.status, message);
  }
  return response;
}

async function api(path, params) {
  const response = await fetchOk(apiUrl(path, params));
  return response.json();
}

function errorBox(error) {
  const status = error instanceof ApiError && error.status ? 'Error ' + error.status + ': ' : 'Error: ';
  return el('p', { class: 'error', role: 'alert' }, status + error.message);
}

// Runs an async part of a view into its own box, so one failing request shows its error in
// place and leaves the rest of the page standing.
async function fill(box, build) {
  box.replaceChildren(el('p', { class: 'muted', text: 'Loading…' }));
  try {
    const content = await build();
    box.replaceChildren(...[content].flat().filter(Boolean));
  } catch (e) {
    box.replaceChildren(errorBox(e));
  }
}

// An <img> that fails shows nothing; ask for its URL again to show the API's error document.
function explainImageErrors(img, box) {
  img.addEventListener('error', async () => {
    try {
      await fetchOk(img.src);
      box.replaceChildren(el('p', { class: 'error', text: 'The picture could not be decoded by the browser.' }));
    } catch (e) {
      box.replaceChildren(errorBox(e));
    }
  });
  img.addEventListener('load', () => box.replaceChildren());
}

function kvTable(entries) {
  return el('table', { class: 'kv' },
    el('tbody', {}, entries.map(([k, v]) => el('tr', {}, el('th', { scope: 'row', text: k }), el('td', { class: 'mono', text: v })))));
}

function dataTable(headers, rows, attrs = {}) {
  return el('table', attrs,
    el('thead', {}, el('tr', {}, headers.map(h => el('th', { scope: 'col', text: h })))),
    el('tbody', {}, rows));
}

// The opened files never change while the server runs; their names are asked for once.
let filesPromise = null;

function openedFiles() {
  if (!filesPromise) filesPromise = api('/api/files').then(doc => doc.files, e => { filesPromise = null; throw e; });
  return filesPromise;
}

async function fileCrumb(index) {
  let name = 'file ' + index;
  try {
    const file = (await openedFiles()).find(f => f.index === Number(index));
    if (file) name = file.name;
  } catch (_) { /* the view itself reports what failed */ }
  return [name, route('/file/' + index)];
}

// A view that was left before its requests came back must not relabel the page it left for.
function setCrumbs(root, ...parts) {
  if (!root.isConnected) return;
  const nodes = [];
  for (const [text, href] of parts) {
    nodes.push(el('span', { class: 'sep', text: '›' }));
    nodes.push(href ? el('a', { href, text }) : el('span', { text }));
  }
  document.getElementById('crumbs').replaceChildren(...nodes);
  document.title = ['dat-tool', ...parts.map(p => p[0])].join(' › ');
}

// ---- documents shown as tables -------------------------------------------------------------

const HEX_MEMBERS = new Set(['magic', 'index_offset', 'root_offset', 'id', 'offset', 'file_id', 'class_id', 'icon_id', 'model_id']);

function metaRows(meta) {
  const rows = [];
  for (const [key, value] of Object.entries(meta)) {
    if (key === 'namespaces' && Array.isArray(value)) {
      rows.push([key, value.map(ns => ns.label + ' → ' + ns.entries + ' entries').join('\n') || '(none)']);
    } else if (HEX_MEMBERS.has(key) && typeof value === 'number') {
      rows.push([key, '0x' + hex(value)]);
    } else {
      rows.push([key, show(value)]);
    }
  }
  return rows;
}

function infoRows(info) {
  return Object.entries(info).map(([key, value]) => {
    if ((key === 'id' || key === 'offset') && typeof value === 'number') return [key, hex(value)];
    if (key === 'type' && typeof value === 'number') return [key, typeCode(value)];
    if (key === 'flags' && typeof value === 'number') return [key, hex(value, 'namespace' in info ? 2 : 8)];
    return [key, show(value)];
  });
}

function isCellFile(meta) {
  return meta.namespace === 'eor/cell' || (meta.namespaces || []).some(ns => ns.label === 'eor/cell');
}

// The namespace a cell view of an archive needs, when the archive holds several.
function cellNamespace(meta) {
  return (meta.namespaces || []).length > 1 ? 'eor/cell' : undefined;
}

// ---- #/ : every opened file ----------------------------------------------------------------

const SPELL_TABLE_ID = '0E00000E';

async function viewOverview(root) {
  setCrumbs(root);
  root.append(el('h1', { text: 'Opened files' }));
  const files = await openedFiles();
  for (const file of files) {
    const links = el('div', { class: 'links' },
      el('a', { href: route('/file/' + file.index), text: 'Resources' }));
    if (isCellFile(file.meta)) {
      links.append(el('a', { href: route('/file/' + file.index + '/map', { namespace: cellNamespace(file.meta) }), text: 'World map' }));
    }
    const section = el('section', { class: 'file', 'data-index': file.index },
      el('h2', {}, el('a', { href: route('/file/' + file.index), text: file.name }), el('span', { class: 'muted', text: ' · file ' + file.index })),
      links,
      kvTable(metaRows(file.meta)));
    root.append(section);
    addSpellLink(file.index, links);
  }
  if (files.length === 0) root.append(el('p', { class: 'muted', text: 'No files are open.' }));
}

async function addSpellLink(index, links) {
  try {
    const list = await api('/api/files/' + index + '/list', { range: SPELL_TABLE_ID + '-' + SPELL_TABLE_ID, limit: 1 });
    const entry = list.entries[0];
    if (!entry) return;
    links.append(el('a', { href: route('/file/' + index + '/spells', { namespace: entry.namespace }), text: 'Spell table' }));
  } catch (_) { /* a file without the spell table simply has no link */ }
}

// ---- #/file/N : overview and resource table ------------------------------------------------

async function viewFile(root, index, params) {
  const base = '/api/files/' + index;
  const state = {
    type: params.get('type') || '',
    range: params.get('range') || '',
    prefix: params.get('prefix') || '',
    namespace: params.get('namespace') || '',
    page: Math.max(1, parseInt(params.get('page') || '1', 10) || 1),
  };
  // A changed filter starts again at the first page.
  const go = changes => { location.hash = route('/file/' + index, { ...state, ...changes, page: undefined }); };

  const [meta, crumb] = await Promise.all([api(base + '/meta'), fileCrumb(index)]);
  setCrumbs(root, crumb);
  root.append(el('h1', {}, crumb[0]));

  const links = el('div', { class: 'links' });
  if (isCellFile(meta)) links.append(el('a', { href: route('/file/' + index + '/map', { namespace: cellNamespace(meta) }), text: 'World map' }));
  root.append(links);
  addSpellLink(index, links);
  root.append(el('details', { class: 'meta' }, el('summary', { text: 'Meta information' }), kvTable(metaRows(meta))));

  const typeSelect = el('select', { id: 'type-filter', name: 'type', onchange: () => go({ type: typeSelect.value }) },
    el('option', { value: '', text: 'All types' }));
  const rangeBox = el('input', { id: 'range-filter', class: 'id-box', name: 'range', value: state.range, placeholder: '06000000-06FFFFFF', spellcheck: false });
  const prefixBox = el('input', { id: 'prefix-filter', class: 'id-box', name: 'prefix', value: state.prefix, placeholder: 'hex digits, e.g. 0600', spellcheck: false });
  const note = el('span', { class: 'error-inline', role: 'status' });
  const form = el('form', { class: 'filters', id: 'filters' },
    el('label', {}, 'Type', typeSelect),
    el('label', {}, 'Id range (FIRST-LAST)', rangeBox),
    el('label', {}, 'Id prefix', prefixBox),
    el('button', { type: 'submit', text: 'Apply' }),
    el('a', { href: route('/file/' + index), text: 'Clear' }),
    note);
  const submit = event => {
    event && event.preventDefault();
    const prefix = prefixBox.value.trim().replace(/^0x/i, '');
    if (prefix && !/^[0-9A-Fa-f]{1,8}$/.test(prefix)) {
      note.replaceChildren(el('span', { class: 'error', text: 'An id prefix is 1 to 8 hexadecimal digits.' }));
      return;
    }
    go({ type: typeSelect.value, range: rangeBox.value.trim().replace(/\s+/g, ''), prefix });
  };
  form.addEventListener('submit', submit);
  rangeBox.addEventListener('change', submit);
  prefixBox.addEventListener('change', submit);
  root.append(el('h2', { text: 'Resources' }), form);

  const listBox = el('div', { id: 'resources' });
  root.append(listBox);

  const typesNote = el('span');
  form.append(typesNote);
  fill(typesNote, async () => {
    const { types } = await api(base + '/types', { namespace: state.namespace });
    for (const t of types) {
      typeSelect.append(el('option', { value: typeCode(t.type), text: t.type_label + ' [' + typeCode(t.type) + '] (' + t.count + ')' }));
    }
    typeSelect.options[0].textContent = 'All types (' + types.reduce((sum, t) => sum + t.count, 0) + ')';
    typeSelect.value = state.type;
    if (typeSelect.value !== state.type) {
      // A type given in the URL in another spelling (6, 0x06, a label): keep it selectable.
      typeSelect.append(el('option', { value: state.type, text: state.type }));
      typeSelect.value = state.type;
    }
    return null;
  });

  await fill(listBox, async () => {
    const list = await api(base + '/list', {
      offset: (state.page - 1) * PAGE_SIZE, limit: PAGE_SIZE,
      type: state.type, range: state.range, prefix: state.prefix, namespace: state.namespace,
    });
    return resourceTable(index, list, state);
  });
}

function resourceTable(index, list, state) {
  const { total, offset, entries } = list;
  const archive = entries.some(e => 'namespace' in e);
  const first = total === 0 ? 0 : offset + 1;
  const last = offset + entries.length;
  const pages = Math.max(1, Math.ceil(total / PAGE_SIZE));
  const pageLink = (page, text) => (page >= 1 && page <= pages && page !== state.page)
    ? el('a', { href: route('/file/' + index, { ...state, page: page > 1 ? page : undefined }), text, class: 'page-' + text.toLowerCase() })
    : el('span', { class: 'disabled', text });
  const pager = () => el('div', { class: 'pager' },
    pageLink(state.page - 1, 'Prev'),
    el('span', { class: 'count', text: first + '–' + last + ' of ' + total }),
    pageLink(state.page + 1, 'Next'));

  if (total === 0) return el('p', { class: 'muted', text: 'No resources match.' });
  if (entries.length === 0) return [el('p', { class: 'muted', text: 'This page is past the last resource.' }), pager()];

  const headers = archive
    ? ['Namespace', 'Id', 'Type', 'Size', 'Stored', 'Offset', 'Flags']
    : ['Id', 'Type', 'Size', 'Offset', 'Flags'];
  const rows = entries.map(e => {
    const link = el('a', { href: route('/file/' + index + '/res/' + hex(e.id), { namespace: e.namespace }), text: hex(e.id) });
    const cells = [
      archive && el('td', { text: e.namespace }),
      el('td', { class: 'id' }, link),
      el('td', { class: 'type', text: e.type_label, title: typeCode(e.type) }),
      el('td', { class: 'num', text: e.size }),
      archive && el('td', { class: 'num', text: e.comp_size }),
      el('td', { class: 'num', text: hex(e.offset) }),
      el('td', { class: 'num', text: hex(e.flags, archive ? 2 : 8) }),
    ];
    return el('tr', { 'data-id': hex(e.id), 'data-type': e.type }, cells);
  });
  return [pager(), dataTable(headers, rows, { class: 'resources' }), pager()];
}

// ---- #/file/N/res/ID : one resource --------------------------------------------------------

async function viewResource(root, index, id, params) {
  const base = '/api/files/' + index;
  const namespace = params.get('namespace') || undefined;
  const palette = params.get('palette') || undefined;
  const ns = { namespace };
  const crumb = await fileCrumb(index);
  setCrumbs(root, crumb, [id, null]);

  const res = await api(base + '/resource/' + encodeURIComponent(id), ns);
  const idHex = hex(res.info.id);
  const resParams = (extra = {}) => ({ ...ns, ...extra });
  setCrumbs(root, crumb, [idHex, null]);
  root.append(el('h1', {}, idHex + ' ', el('span', { class: 'muted', text: res.info.type_label })));

  const rawUrl = apiUrl(base + '/raw/' + idHex, resParams());
  const convertedUrl = (extra = {}) => apiUrl(base + '/converted/' + idHex, resParams({ palette, ...extra }));
  const downloads = el('div', { class: 'links', id: 'downloads' },
    el('a', { href: rawUrl, download: res.raw_name, text: 'Download raw bytes (' + res.raw_name + ')' }));
  if (res.converted_as !== 'raw' && !res.preview_error) {
    downloads.append(el('a', { href: convertedUrl({ download: 1 }), download: res.converted_name, text: 'Download as ' + res.converted_as.toUpperCase() + ' (' + res.converted_name + ')' }));
  }
  root.append(downloads);

  root.append(el('h2', { text: 'Info' }), kvTable(infoRows(res.info)));

  const preview = el('div', { class: 'preview', id: 'preview', 'data-kind': res.kind });
  root.append(el('h2', { text: 'Preview' }), preview);
  if (res.preview_error) preview.append(el('p', { class: 'error', text: res.preview_error }));
  else await fill(preview, () => buildPreview({ base, index, idHex, res, ns, palette, params, convertedUrl }));

  const hexBox = el('div', { id: 'hex' });
  root.append(el('h2', { text: 'First ' + HEX_VIEW_BYTES / 1024 + ' KiB' }), hexBox);
  fill(hexBox, async () => {
    if (res.info.size === 0) return el('p', { class: 'muted', text: '(empty)' });
    const response = await fetchOk(rawUrl, { headers: { Range: 'bytes=0-' + (HEX_VIEW_BYTES - 1) } });
    const bytes = new Uint8Array(await response.arrayBuffer()).subarray(0, HEX_VIEW_BYTES);
    return el('pre', { class: 'hex', text: hexDump(bytes) });
  });
}

function hexDump(bytes) {
  const lines = [];
  for (let at = 0; at < bytes.length; at += 16) {
    const row = bytes.subarray(at, at + 16);
    let digits = '';
    let text = '';
    for (let i = 0; i < 16; i++) {
      if (i === 8) digits += ' ';
      if (i < row.length) {
        digits += row[i].toString(16).toUpperCase().padStart(2, '0') + ' ';
        text += row[i] >= 0x20 && row[i] < 0x7f ? String.fromCharCode(row[i]) : '.';
      } else {
        digits += '   ';
      }
    }
    lines.push(hex(at) + '  ' + digits + ' ' + text);
  }
  return lines.join('\n');
}

async function buildPreview(ctx) {
  const builders = {
    texture: previewTexture,
    sound: ctx => el('audio', { controls: true, preload: 'metadata', src: ctx.convertedUrl(), id: 'sound' }),
    weenie: previewWeenie,
    weenie_table: previewWeenieTable,
    landblock: previewLandblock,
    landblock_info: previewLandblock,
    spell_table: ctx => el('p', {}, el('a', { href: route('/file/' + ctx.index + '/spells', ctx.ns), text: 'Open the spell table' })),
  };
  const build = builders[ctx.res.kind];
  return build ? build(ctx) : el('p', { class: 'muted', text: 'No preview for this kind of resource; the downloads above hold its bytes.' });
}

async function previewTexture(ctx) {
  const { texture } = ctx.res;
  const parts = [];
  const facts = texture ? texture.width + ' × ' + texture.height + ' ' + texture.format : '';
  parts.push(el('p', { class: 'muted', id: 'texture-facts', text: facts }));
  const img = el('img', { class: 'texture', id: 'texture', alt: 'texture ' + ctx.idHex, src: ctx.convertedUrl() });
  const imgError = el('div');
  explainImageErrors(img, imgError);
  img.addEventListener('load', () => {
    // Small textures are shown at a whole multiple of their size, so every texel stays square.
    const scale = Math.max(1, Math.floor(TEXTURE_MIN_SHOWN / Math.max(img.naturalWidth, img.naturalHeight)));
    img.style.width = img.naturalWidth * scale + 'px';
  });
  if (texture && texture.palette_id !== null && texture.palette_id !== undefined) {
    parts.push(await paletteChooser(ctx, texture.palette_id));
  }
  parts.push(el('div', {}, img), imgError);
  return parts;
}

async function paletteChooser(ctx, own) {
  const list = await api(ctx.base + '/list', { type: typeCode(ctx.res.palette_type), limit: 1000, namespace: ctx.ns.namespace });
  const chosen = ctx.palette ? parseIdText(ctx.palette) : own;
  const select = el('select', { id: 'palette', name: 'palette' });
  const ids = list.entries.map(e => e.id);
  if (!ids.includes(own)) ids.unshift(own);
  if (chosen !== null && !ids.includes(chosen)) ids.push(chosen);
  for (const pid of ids) {
    select.append(el('option', { value: hex(pid), text: hex(pid) + (pid === own ? ' (its own)' : ''), selected: pid === chosen }));
  }
  select.addEventListener('change', () => {
    const next = Object.fromEntries(ctx.params);
    if (parseIdText(select.value) === own) delete next.palette; else next.palette = select.value;
    location.hash = route('/file/' + ctx.index + '/res/' + ctx.idHex, next);
  });
  const more = list.total > list.entries.length ? el('span', { class: 'muted', text: ' (first ' + list.entries.length + ' of ' + list.total + ' palettes)' }) : null;
  return el('p', {}, el('label', {}, 'Palette ', select), more);
}

// Reads an id as the API does: 0x-prefixed or 8 digits hexadecimal, other digits decimal, else hex.
function parseIdText(text) {
  const t = String(text).trim();
  let n;
  if (/^0x[0-9a-f]+$/i.test(t)) n = parseInt(t.slice(2), 16);
  else if (/^[0-9]+$/.test(t) && t.length !== 8) n = parseInt(t, 10);
  else if (/^[0-9a-f]+$/i.test(t)) n = parseInt(t, 16);
  else return null;
  return Number.isFinite(n) ? n : null;
}

function propertyValue(map, value) {
  if ((map === 'data_id' || map === 'instance_id') && typeof value === 'number') return hex(value);
  // JSON.parse reads the tool's 1.0 as 1; a float property keeps its point.
  if (map === 'float' && Number.isInteger(value)) return value.toFixed(1);
  return show(value);
}

function weenieBlock(w) {
  const head = kvTable([
    ['Class id', hex(w.class_id)],
    ['Weenie type', show(w.weenie_type)],
    ['Name', w.name === null || w.name === undefined ? '(none)' : w.name],
    ['Icon id', w.icon_id === null || w.icon_id === undefined ? '(none)' : hex(w.icon_id)],
  ]);
  const rows = [];
  const props = w.properties || {};
  for (const map of [...PROPERTY_MAPS, ...Object.keys(props).filter(k => !PROPERTY_MAPS.includes(k))]) {
    for (const [key, value] of Object.entries(props[map] || {})) {
      rows.push(el('tr', {}, el('td', { text: map }), el('td', { class: 'num', text: key }), el('td', { class: 'value', text: propertyValue(map, value) })));
    }
  }
  const table = rows.length ? dataTable(['Map', 'Property', 'Value'], rows, { class: 'properties' }) : el('p', { class: 'muted', text: 'No properties.' });
  return [head, table];
}

async function previewWeenie(ctx) {
  const doc = await api(ctx.base + '/weenie/' + ctx.idHex, ctx.ns);
  if (doc.error) return el('p', { class: 'error', text: doc.error });
  return el('div', { class: 'weenie' }, weenieBlock(doc));
}

async function previewWeenieTable(ctx) {
  const doc = await api(ctx.base + '/weenie-table/' + ctx.idHex, ctx.ns);
  const weenies = doc.weenies || [];
  return [
    el('p', { class: 'muted', text: weenies.length + ' templates' }),
    ...weenies.map(w => el('section', { class: 'weenie' },
      el('h3', { text: hex(w.class_id) + (w.name ? ' · ' + w.name : '') }), weenieBlock(w))),
  ];
}

function vec(v) {
  return v ? Object.values(v).map(show).join(', ') : '';
}

async function previewLandblock(ctx) {
  const doc = await api(ctx.base + '/landblock/' + ctx.idHex, ctx.ns);
  const parts = [
    el('div', { class: 'landblock', id: 'landblock', 'data-id': hex(doc.id) },
      el('img', { class: 'heights', id: 'heights', alt: 'height map of ' + hex(doc.id), src: apiUrl(ctx.base + '/landblock/' + ctx.idHex + '/heights.png', ctx.ns) })),
    kvTable([['Landblock', hex(doc.id)], ['Has objects', show(doc.has_objects)], ['Static objects record', doc.info ? hex(doc.info.id) : '(none)']]),
  ];
  const other = (doc.info && hex(doc.info.id) === ctx.idHex) ? hex(doc.id) : doc.info ? hex(doc.info.id) : null;
  if (other) parts.push(el('p', {}, el('a', { href: route('/file/' + ctx.index + '/res/' + other, ctx.ns), text: 'Open ' + other })));
  if (!doc.info) return parts;
  parts.push(el('h3', { text: 'Objects (' + doc.info.objects.length + ')' }));
  parts.push(dataTable(['Id', 'Origin', 'Orientation'],
    doc.info.objects.map(o => el('tr', {}, el('td', { class: 'id', text: hex(o.id) }), el('td', { class: 'mono', text: vec(o.origin) }), el('td', { class: 'mono', text: vec(o.orientation) }))),
    { class: 'objects' }));
  parts.push(el('h3', { text: 'Buildings (' + doc.info.buildings.length + ')' }));
  parts.push(dataTable(['Model', 'Origin', 'Orientation', 'Leaves', 'Portals'],
    doc.info.buildings.map(b => el('tr', {}, el('td', { class: 'id', text: hex(b.model_id) }), el('td', { class: 'mono', text: vec(b.origin) }),
      el('td', { class: 'mono', text: vec(b.orientation) }), el('td', { class: 'num', text: b.num_leaves }), el('td', { class: 'num', text: (b.portals || []).length }))),
    { class: 'buildings' }));
  return parts;
}

// ---- #/file/N/map : the world map ----------------------------------------------------------

// Pixel of the displayed picture to landblock id: 8 pixels per landblock, north up.
function landblockAt(img, event) {
  const box = img.getBoundingClientRect();
  const px = (event.clientX - box.left) * img.naturalWidth / box.width;
  const py = (event.clientY - box.top) * img.naturalHeight / box.height;
  const clamp = v => Math.min(255, Math.max(0, v));
  const x = clamp(Math.floor(px / MAP_PX_PER_LANDBLOCK));
  const y = clamp(255 - Math.floor(py / MAP_PX_PER_LANDBLOCK));
  return { x, y, id: hex(((x << 24) | (y << 16) | 0xFFFF) >>> 0) };
}

async function viewMap(root, index, params) {
  const base = '/api/files/' + index;
  const namespace = params.get('namespace') || undefined;
  setCrumbs(root, await fileCrumb(index), ['world map', null]);
  root.append(el('h1', { text: 'World map' }));
  const status = el('p', { class: 'muted', id: 'map-status', text: 'Click a landblock to open it.' });
  const img = el('img', { class: 'world-map', id: 'world-map', alt: 'world map', src: apiUrl(base + '/world-map.png', { namespace }) });
  const imgError = el('div');
  explainImageErrors(img, imgError);
  img.addEventListener('mousemove', event => {
    const lb = landblockAt(img, event);
    status.textContent = 'Landblock ' + lb.id.slice(0, 4) + ' (x ' + lb.x + ', y ' + lb.y + ')';
  });
  img.addEventListener('click', async event => {
    const lb = landblockAt(img, event);
    try {
      const list = await api(base + '/list', { range: lb.id + '-' + lb.id, limit: 1, namespace });
      if (list.total === 0) {
        status.replaceChildren(el('span', { class: 'error', text: 'No landblock ' + lb.id + ' in this file.' }));
        return;
      }
    } catch (e) {
      status.replaceChildren(errorBox(e));
      return;
    }
    location.hash = route('/file/' + index + '/res/' + lb.id, { namespace });
  });
  const present = el('div', { id: 'landblocks' });
  root.append(status, el('div', { class: 'map-wrap' }, img), imgError, el('h2', { text: 'Landblocks' }), present);
  fill(present, async () => {
    const list = await api(base + '/list', { type: typeCode(TERRAIN_TYPE), limit: MAP_LIST_LIMIT, namespace });
    const links = el('div', { class: 'links mono' }, list.entries.map(e =>
      el('a', { href: route('/file/' + index + '/res/' + hex(e.id), { namespace }), text: hex(e.id).slice(0, 4) })));
    const more = list.total > list.entries.length
      ? el('p', { class: 'muted' }, 'The first ' + list.entries.length + ' of ' + list.total + '; ',
        el('a', { href: route('/file/' + index, { type: typeCode(TERRAIN_TYPE), namespace }), text: 'all in the resource table' }))
      : null;
    return [links, more];
  });
}

// ---- #/file/N/spells : the spell table -----------------------------------------------------

async function viewSpells(root, index, params) {
  const namespace = params.get('namespace') || undefined;
  setCrumbs(root, await fileCrumb(index), ['spells', null]);
  root.append(el('h1', { text: 'Spell table' }));
  const doc = await api('/api/files/' + index + '/spells', { namespace });
  const fields = doc.fields || [];
  const spells = Object.entries(doc.spells || {});
  const search = el('input', { type: 'search', id: 'spell-filter', placeholder: 'name or id', value: params.get('q') || '', spellcheck: false });
  const count = el('span', { class: 'muted', id: 'spell-count' });
  const rows = spells.map(([id, spell]) => {
    const key = (id + ' ' + hex(id) + ' ' + (typeof spell.name === 'string' ? spell.name : '')).toLowerCase();
    const row = el('tr', { 'data-key': key },
      el('td', { class: 'num', text: id }),
      fields.map(f => el('td', { class: typeof spell[f] === 'number' ? 'num' : '', text: Array.isArray(spell[f]) ? spell[f].join(' ') : show(spell[f]) })));
    return row;
  });
  const apply = () => {
    const q = search.value.trim().toLowerCase();
    let shown = 0;
    for (const row of rows) {
      row.hidden = q !== '' && !row.dataset.key.includes(q);
      if (!row.hidden) shown++;
    }
    count.textContent = shown + ' of ' + rows.length + ' spells';
  };
  search.addEventListener('input', () => {
    apply();
    const next = Object.fromEntries(params);
    if (search.value) next.q = search.value; else delete next.q;
    history.replaceState(null, '', route('/file/' + index + '/spells', next));
  });
  root.append(el('p', { class: 'muted', text: 'Table ' + hex(doc.fileId) }),
    el('form', { class: 'filters', onsubmit: e => e.preventDefault() }, el('label', {}, 'Filter', search), count),
    dataTable(['Id', ...fields], rows, { class: 'spells' }));
  apply();
}

// ---- router --------------------------------------------------------------------------------

function parseHash() {
  const text = location.hash.replace(/^#/, '') || '/';
  const at = text.indexOf('?');
  const path = at < 0 ? text : text.slice(0, at);
  return { path, params: new URLSearchParams(at < 0 ? '' : text.slice(at + 1)) };
}

let lastPath = null;

async function render() {
  const { path, params } = parseHash();
  const root = el('div', { class: 'view' });
  const view = document.getElementById('view');
  view.replaceChildren(root);
  if (path !== lastPath) window.scrollTo(0, 0);
  lastPath = path;
  let m;
  try {
    if (path === '/' || path === '') await viewOverview(root);
    else if ((m = path.match(/^\/file\/(\d+)$/))) await viewFile(root, m[1], params);
    else if ((m = path.match(/^\/file\/(\d+)\/res\/([^/]+)$/))) await viewResource(root, m[1], decodeURIComponent(m[2]), params);
    else if ((m = path.match(/^\/file\/(\d+)\/map$/))) await viewMap(root, m[1], params);
    else if ((m = path.match(/^\/file\/(\d+)\/spells$/))) await viewSpells(root, m[1], params);
    else {
      setCrumbs(root, ['not found', null]);
      root.append(el('p', { class: 'error', text: 'There is no page at ' + path + '.' }), el('p', {}, el('a', { href: '#/', text: 'Back to the overview' })));
    }
  } catch (e) {
    root.append(errorBox(e));
  }
  root.dataset.ready = 'true';
}

window.addEventListener('hashchange', render);
window.addEventListener('DOMContentLoaded', render);
