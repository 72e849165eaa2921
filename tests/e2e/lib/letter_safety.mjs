// What a shown letter must never hold, checked on the parsed document (jsdom, Chromium or the
// program's engine): forbidden elements, event attributes, and addresses of other schemes.
// Self-contained, so that a test can send its source into a page.

export function letterViolations(doc) {
  const FORBIDDEN = ['script', 'iframe', 'frame', 'frameset', 'object', 'embed', 'applet', 'form', 'input', 'button', 'select',
    'option', 'textarea', 'svg', 'math', 'noscript', 'template', 'audio', 'video', 'base', 'link', 'title', 'source', 'track',
    'plaintext', 'xmp', 'noembed', 'noframes', 'portal'];
  const BANNED = ['srcset', 'action', 'formaction', 'background', 'ping', 'poster', 'data', 'code', 'codebase', 'xlink:href', 'srcdoc'];
  const HREF = /^(?:https?|mailto):/i;
  const SRC = /^(?:https?:|data:image\/|blob:)/i;
  // The way a URL parser reads an attribute: tabs and line breaks dropped, controls and blanks trimmed.
  const address = (value) => value.replace(/[\t\n\r]/g, '').replace(/^[\u0000-\u0020]+|[\u0000-\u0020]+$/g, '');
  const found = [];
  const body = doc.body ?? doc.documentElement;
  for (const element of body.querySelectorAll('*')) {
    const name = element.localName;
    if (FORBIDDEN.includes(name) || name === 'style' || name === 'meta') found.push(`<${name}>`);
    for (const attribute of element.attributes) {
      const key = attribute.name.toLowerCase();
      if (key.startsWith('on')) found.push(`<${name} ${key}>`);
      if (BANNED.includes(key)) found.push(`<${name} ${key}>`);
      if (key === 'href' && !HREF.test(address(attribute.value))) found.push(`<${name} href=${attribute.value}>`);
      if (key === 'src' && !SRC.test(address(attribute.value))) found.push(`<${name} src=${attribute.value}>`);
    }
  }
  for (const element of doc.head?.children ?? []) {
    const ours = element.localName === 'style'
      || (element.localName === 'meta' && (element.hasAttribute('charset')
        || ['referrer', 'viewport'].includes(element.getAttribute('name'))
        || (element.getAttribute('http-equiv') ?? '').toLowerCase() === 'content-security-policy'));
    if (!ours) found.push(`head <${element.localName}>`);
  }
  return found;
}
