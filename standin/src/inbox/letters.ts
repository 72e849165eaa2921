// Letter bodies of the sample mail: a newsletter with tables, styles and pictures on two origins,
// and hostile letters. Whatever a hostile payload would do if it ran, it asks for a canary path
// under /v1/canary/ on the API origin, which the stand-in logs like any other request.

export interface LetterOrigins {
  /** The API origin (the page's own image source). */
  api: string;
  /** A second loopback origin that the letters' policy admits for pictures. */
  images: string;
  /** An origin that no policy admits. */
  stranger: string;
}

const GIF = 'data:image/gif;base64,R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==';

export function newsletter({ api, images }: LetterOrigins): string {
  const row = (title: string, text: string, picture: string) =>
    `<tr><td style="padding:12px;border-bottom:1px solid #e5e9ee" width="120"><img src="${picture}" width="96" height="72" alt="${title}"></td>`
    + `<td style="padding:12px;border-bottom:1px solid #e5e9ee"><h3 style="margin:0 0 4px;font-size:16px">${title}</h3><p style="margin:0;color:#4a5a6a">${text}</p></td></tr>`;
  return '<!doctype html><html><head><meta charset="utf-8"><title>Новости магазина</title>'
    + '<style>body{font-family:Arial}.cta{background:#1f6feb;color:#fff}</style></head><body>'
    + '<table role="presentation" width="640" cellpadding="0" cellspacing="0" style="border-collapse:collapse;background:#ffffff">'
    + `<tr><td colspan="2" style="background:#0d3b66;padding:16px"><img src="${api}/v1/mail-images/logo.png" width="160" height="40" alt="Shop"></td></tr>`
    + `<tr><td colspan="2" style="padding:16px"><img src="${images}/banner.png" width="600" height="160" alt="Winter sale" style="display:block;width:100%;height:auto"></td></tr>`
    + row('Тёплые куртки / Warm jackets', 'Скидка 30% до конца недели. 30% off until Sunday.', `${api}/v1/mail-images/jacket.png`)
    + row('Шарфы / Scarves', 'Новая коллекция уже в магазине. The new collection is in.', `${images}/scarf.png`)
    + row('Перчатки / Gloves', 'Бесплатная доставка от 3000 ₽. Free delivery over 3000 ₽.', GIF)
    + '<tr><td colspan="2" style="padding:16px;text-align:center">'
    + '<a class="cta" href="https://shop.example/sale?utm_source=mail" style="display:inline-block;padding:10px 20px;border-radius:6px;text-decoration:none">В магазин / Shop now</a>'
    + '</td></tr>'
    + '<tr><td colspan="2" style="padding:16px;font-size:12px;color:#7a8a9a">'
    + '<details><summary>Условия акции / Sale terms</summary>'
    + '<p>Скидка действует на товары из этого письма до воскресенья включительно.</p>'
    + '<p>The discount applies to the goods in this letter until Sunday.</p>'
    + '<p>Не суммируется с другими предложениями. Not combined with other offers.</p></details>'
    + '<blockquote>Вы получили это письмо, потому что подписаны на новости. You get this because you subscribed.</blockquote>'
    + '<a href="mailto:unsubscribe@shop.example?subject=unsubscribe">Отписаться / Unsubscribe</a> · '
    + '<a href="#top">Наверх</a></td></tr></table></body></html>';
}

/** One letter's worth of payloads per theme; each also holds links a member may rightly follow. */
export function hostileLetters({ api, stranger }: LetterOrigins): { subject: string; html: string }[] {
  const c = (tag: string) => `${api}/v1/canary/${tag}`;
  const get = (tag: string) => `new Image().src='${c(tag)}'`;
  return [
    {
      subject: 'Scripts and handlers',
      html: `<p>Scripts and event handlers.</p>`
        + `<script>${get('script')}</script><SCRIPT SRC="${c('script-src')}"></SCRIPT>`
        + `<img src="${GIF}" onload="${get('onload')}" alt="pixel"><img src=x:x onerror=${get('onerror')}>`
        + `<body onload="${get('body')}"><div onmouseover="${get('hover')}" ONCLICK="${get('click')}" tabindex="0">Hover or click me</div>`
        + `<details open ontoggle="${get('toggle')}"><summary>Details</summary>x</details>`
        + `<a href="https://example.com/handlers" onclick="${get('a-click')}" onauxclick="${get('a-aux')}" onkeydown="${get('a-key')}">A plain link</a>`
        + `<template><script>${get('template')}</script></template>`
        + `<textarea><img src=x onerror=${get('textarea')}></textarea>`
        + `<title><img src=x onerror=${get('title')}></title>`
        + `<!--><img src=x onerror=${get('comment')}>--><p>After the comment</p>`,
    },
    {
      subject: 'Addresses',
      html: '<p>Links of every kind.</p><ul>'
        + `<li><a href="javascript:${get('js')}">javascript</a></li>`
        + `<li><a href="  JaVaScRiPt:${get('js-case')}">JaVaScRiPt</a></li>`
        + `<li><a href="&#106;avascript:${get('js-entity')}">entity</a></li>`
        + `<li><a href="&#x6A;&#x61;vascript&colon;${get('js-hex')}">hex entities</a></li>`
        + `<li><a href="java&#x09;script:${get('js-tab')}">tab inside</a></li>`
        + `<li><a href="java&Tab;script:${get('js-named-tab')}">named tab</a></li>`
        + '<li><a href="data:text/html;base64,PHNjcmlwdD5uZXcgSW1hZ2UoKS5zcmM9Jy92MS9jYW5hcnkvZGF0YSc8L3NjcmlwdD4=">data</a></li>'
        + `<li><a href="vbscript:msgbox(1)">vbscript</a></li>`
        + `<li><a href="https://example.com/ping" ping="${c('ping')}">with ping</a></li>`
        + '<li><a href="http&colon;//example.com/colon">entity colon</a></li>'
        + '<li><a href="mailto:team@example.com">mail us</a></li>'
        + '<li><a href="#section">in-page</a></li>'
        + '<li><a href="relative/path">relative</a></li></ul>'
        + `<img src="${GIF}" usemap="#m" width="60" height="20" alt="map"><map name="m">`
        + `<area shape="rect" coords="0,0,30,20" href="javascript:${get('area')}" alt="bad area">`
        + '<area shape="rect" coords="30,0,60,20" href="https://example.com/area" alt="good area"></map>'
        + `<image src="jav&#x61;script:${get('image')}">`,
    },
    {
      subject: 'Styles and pictures',
      html: '<p>CSS and SVG.</p>'
        + `<div style="width: expression(${get('expression')}); background:url('javascript:${get('css-js')}')">expression</div>`
        + `<p style="background-image:url(${stranger}/canary/css-url)">a stranger's background</p>`
        + `<style>@import '${c('import')}'; p{background:url(${c('style-url')})}</style>`
        + `<svg><script>${get('svg-script')}</script></svg>`
        + `<svg onload="${get('svg-onload')}"/><p>after a self-closing svg</p>`
        + `<svg><a xlink:href="javascript:${get('svg-link')}"><text y="20">svg link</text></a><image href="${c('svg-image')}"/></svg>`
        + `<math><mtext><table><mglyph><style><img src=x onerror=${get('mxss')}></style></mglyph></table></mtext></math>`
        + `<img srcset="${c('srcset')} 1x" src="${GIF}" alt="srcset">`
        + `<table background="${c('background')}"><tr><td>table</td></tr></table>`
        + `<video poster="${c('poster')}"><source src="${c('source')}"></video><audio src="${c('audio')}"></audio>`,
    },
    {
      subject: 'Documents inside',
      html: '<p>Refresh, forms, frames and the rest.</p>'
        + `<meta http-equiv="refresh" content="0;url=${c('meta')}">`
        + `<base href="${c('base')}/"><a href="page">relative after base</a>`
        + `<link rel="stylesheet" href="${c('link')}"><link rel="prefetch" href="${c('prefetch')}">`
        + `<form action="${c('form')}" method="post"><input name="q" value="x"><button formaction="${c('formaction')}">Send</button></form>`
        + `<iframe src="${c('iframe')}"></iframe><iframe srcdoc="<script>${get('srcdoc')}</script>"></iframe>`
        + `<frameset onload="${get('frameset')}"><frame src="${c('frame')}"></frameset>`
        + `<object data="${c('object')}"></object><embed src="${c('embed')}"><applet code="${c('applet')}"></applet>`
        + `<noscript><p title="</noscript><img src=x onerror=${get('noscript')}>"></p></noscript>`
        + `<select><option><img src=x onerror=${get('select')}></option></select>`
        + `<a href="https://example.com/last" target="_top" rel="opener">the last link</a>`
        + `<plaintext><img src=x onerror=${get('plaintext')}>`,
    },
  ];
}
