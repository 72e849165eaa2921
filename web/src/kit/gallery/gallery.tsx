// The kit's gallery: every control in its states, in either language (?lang=en), one section alone
// with ?section=<id>. Built only into development and test builds.

import { StrictMode, useMemo, useRef, useState, type ReactNode } from 'react';
import { createRoot } from 'react-dom/client';
import { I18nProvider, useMessages } from '../../core/i18n/provider';
import type { Locale } from '../../core/i18n/locale';
import { VelmorError } from '../../core/api/error';
import {
  Avatar, Badge, Banner, Button, CHANNEL_TYPES, ChannelBadge, Checkbox, Chip, CodeInput, ContextMenu, CopyButton, Counter,
  DataTable, DateInput, DateTimeInput, EmojiButton, EmojiPicker, EmptyState, ErrorState, Fieldset, IconButton, Input,
  KeyValue, Link, LinkButton, List, Menu, MultiSelect, NoAccess, Popover, PortalHost, QrCode, RadioGroup, ScrollArea,
  SegmentedControl, Select, Spinner, SplitRow, SplitView, SplitEmpty, Stepper, Switch, Tabs, TagChip, Textarea, TimeInput,
  toast, ToastHost, Tooltip, SkeletonList, LayerRoot, type Column, type ListHandle, type Option,
} from '..';
import { Forms, FrameDemo, GridDemo, Overlays } from './overlaysDemo';
import { galleryMessages } from './galleryMessages';
import './gallery.css';

const params = new URLSearchParams(location.search);
const lang: Locale = params.get('lang') === 'en' ? 'en' : 'ru';
const only = params.get('section');
const count = Number(params.get('rows') ?? 10000);

// The gallery keeps its own language: the page's stored locale and the program's language stay.
const memory = new Map<string, string>();
const env = {
  store: { get: (k: string) => memory.get(k) ?? null, set: (k: string, v: string) => void memory.set(k, v) },
  languages: () => [lang],
  setPageLanguage: (l: Locale) => { document.documentElement.lang = l; },
};

const PEOPLE = [
  'Анна Смирнова', 'Mark Wilson', 'ООО «Ромашка»', 'Игорь Петров', 'anna maria lee', 'ИП Иванов Иван', 'Sofia Garcia',
  'Дмитрий Ковалёв', 'Li Wei', 'Ольга Николаева', '123', 'Acme Inc',
];
const TAG_COLORS = ['#0E7480', '#C4322F', '#A86C08', '#624EC4', '#1E8A52', 'FFFFFF', 'teal'];

interface Row { id: string; name: string; phone: string; channel: string; created: string; tags: string[] }
function makeRows(n: number): Row[] {
  return Array.from({ length: n }, (_, i) => ({
    id: `r${i}`,
    name: `${PEOPLE[i % PEOPLE.length]}${i >= PEOPLE.length ? ` ${i}` : ''}`,
    phone: `+7 9${String(10 + (i % 89)).padStart(2, '0')} ${String(100 + (i * 37) % 900)}-${String(10 + (i * 7) % 90)}-${String(10 + (i * 13) % 90)}`,
    channel: CHANNEL_TYPES[i % CHANNEL_TYPES.length]!,
    created: new Date(Date.UTC(2026, 10, 1 + (i % 28), 9 + (i % 9), (i * 7) % 60)).toISOString(),
    tags: i % 3 ? ['VIP'] : [],
  }));
}

function Section({ id, title, children, wide }: { id: string; title: string; children: ReactNode; wide?: boolean }) {
  if (only && only !== id) return null;
  return (
    <section id={id} className={['gallery-section', wide && 'gallery-wide'].filter(Boolean).join(' ')} aria-labelledby={`${id}-title`}>
      <h2 id={`${id}-title`}>{title}</h2>
      <div className="gallery-body">{children}</div>
    </section>
  );
}

function State({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="gallery-state">
      <span className="gallery-label">{label}</span>
      <div className="gallery-demo">{children}</div>
    </div>
  );
}

function useOptions(): Option[] {
  const g = useMessages(galleryMessages);
  return useMemo(() => [
    { value: 'new', label: lang === 'ru' ? 'Новый' : 'New', icon: 'star' },
    { value: 'work', label: lang === 'ru' ? 'В работе' : 'In progress', icon: 'clock' },
    { value: 'wait', label: lang === 'ru' ? 'Ждёт ответа' : 'Waiting', icon: 'time', disabled: true },
    { value: 'won', label: lang === 'ru' ? 'Успешно' : 'Won', icon: 'success' },
    { value: 'lost', label: lang === 'ru' ? 'Отказ' : 'Lost', icon: 'block', hint: g.archive },
  ], [g]);
}

function Buttons() {
  const g = useMessages(galleryMessages);
  return (
    <>
      <State label="variant">
        <Button variant="primary" icon="send">{g.send}</Button>
        <Button>{g.save}</Button>
        <Button variant="ghost" icon="archive">{g.archive}</Button>
        <Button variant="danger" icon="trash">{g.remove}</Button>
        <Button variant="danger-soft">{g.remove}</Button>
      </State>
      <State label="size">
        <Button size="sm" variant="primary">{g.save}</Button>
        <Button size="md" variant="primary">{g.save}</Button>
        <Button size="lg" variant="primary" iconRight="chevron-right">{g.save}</Button>
      </State>
      <State label={`${g.loading} / ${g.disabled}`}>
        <Button variant="primary" loading icon="send">{g.send}</Button>
        <Button loading>{g.save}</Button>
        <Button disabled icon="archive">{g.archive}</Button>
        <Fieldset disabled><Button variant="primary">{g.send}</Button></Fieldset>
      </State>
      <State label="icon">
        <IconButton icon="edit" label={g.edit} />
        <IconButton icon="bell" label={g.notifications} count={7} variant="secondary" />
        <IconButton icon="inbox" label={g.notifications} count={120} variant="secondary" />
        <IconButton icon="more" label={g.actions} loading />
        <IconButton icon="trash" label={g.remove} disabled />
        <Spinner />
        <CopyButton value="VLM-4821-QX" />
        <CopyButton value="VLM-4821-QX" iconOnly />
      </State>
      <State label="link">
        <Link to="/projects">{g.openProject}</Link>
        <LinkButton to="/projects" variant="secondary" icon="link">{g.openProject}</LinkButton>
        <Tooltip content={g.popoverText}><Button variant="ghost" icon="info">{g.more}</Button></Tooltip>
      </State>
    </>
  );
}

function Inputs() {
  const g = useMessages(galleryMessages);
  const [name, setName] = useState('');
  const [amount, setAmount] = useState('1500');
  const [text, setText] = useState('');
  const [code, setCode] = useState('');
  return (
    <div className="gallery-grid">
      <label className="gallery-field">{g.name}<Input value={name} onChangeText={setName} icon="person" placeholder={g.name} /></label>
      <label className="gallery-field">{g.email}<Input type="email" value="anna@example" onChangeText={() => {}} invalid aria-label={`${g.email} (${g.invalid})`} /></label>
      <label className="gallery-field">{g.password}<Input type="password" value="secret-pass" revealable onChangeText={() => {}} /></label>
      <label className="gallery-field">{g.amount}<Input type="number" value={amount} onChangeText={setAmount} min={0} step={50} suffix="₽" /></label>
      <label className="gallery-field">{g.disabled}<Input value={g.disabled} disabled onChangeText={() => {}} /></label>
      <label className="gallery-field">{g.comment}<Textarea value={text} onChangeText={setText} minRows={2} maxRows={5} placeholder={g.comment} /></label>
      <label className="gallery-field">{g.date}<DateInput value="2026-12-16" onChangeText={() => {}} /></label>
      <label className="gallery-field">{g.time}<TimeInput value="09:30" onChangeText={() => {}} zone="UTC+3" /></label>
      <label className="gallery-field">{g.meeting}<DateTimeInput value="2026-12-16T14:00" onChangeText={() => {}} /></label>
      <div className="gallery-field">{g.code}<CodeInput value={code} onChange={setCode} /></div>
      <div className="gallery-field">{g.invalid}<CodeInput value="1234" onChange={() => {}} invalid /></div>
    </div>
  );
}

function Selects() {
  const g = useMessages(galleryMessages);
  const options = useOptions();
  const many: Option[] = useMemo(() => PEOPLE.map((p, i) => ({ value: `p${i}`, label: p, leading: <Avatar name={p} size={22} /> })), []);
  const [status, setStatus] = useState<string | null>('work');
  const [manager, setManager] = useState<string | null>(null);
  const [tags, setTags] = useState<string[]>(['t0', 't1', 't2', 't3', 't4']);
  const tagOptions: Option[] = TAG_COLORS.map((_, i) => ({ value: `t${i}`, label: `${g.tags} ${i + 1}` }));
  return (
    <div className="gallery-grid">
      <div className="gallery-field" id="select-status">{g.status}<Select value={status} onChange={setStatus} options={options} aria-label={g.status} /></div>
      <div className="gallery-field" id="select-manager">{g.manager}<Select value={manager} onChange={setManager} options={many} aria-label={g.manager} /></div>
      <div className="gallery-field" id="select-tags">{g.tags}
        <MultiSelect values={tags} onChange={setTags} options={tagOptions} aria-label={g.tags}
          colorOf={(v) => TAG_COLORS[Number(v.slice(1))]!} />
      </div>
      <div className="gallery-field">{g.invalid}<Select value={null} onChange={() => {}} options={options} invalid aria-label={g.invalid} /></div>
      <div className="gallery-field">{g.disabled}<Select value="new" onChange={() => {}} options={options} disabled aria-label={g.disabled} /></div>
      <div className="gallery-field">{g.loading}<Select value={null} onChange={() => {}} options={[]} loading onSearch={() => {}} aria-label={g.loading} /></div>
    </div>
  );
}

function Choices() {
  const g = useMessages(galleryMessages);
  const [agree, setAgree] = useState(true);
  const [auto, setAuto] = useState(false);
  const [priority, setPriority] = useState('normal');
  const [tab, setTab] = useState('all');
  const [view, setView] = useState('list');
  return (
    <>
      <State label="checkbox / switch">
        <Checkbox checked={agree} onChange={setAgree} label={g.agree} hint={g.agreeHint} />
        <Checkbox checked={false} indeterminate onChange={() => {}} label={g.all} />
        <Checkbox checked={false} onChange={() => {}} label={g.invalid} invalid />
        <Checkbox checked onChange={() => {}} label={g.disabled} disabled />
        <Switch checked={auto} onChange={setAuto} label={g.autoReply} />
        <Switch checked onChange={() => {}} label={g.disabled} disabled />
      </State>
      <State label="radio">
        <RadioGroup value={priority} onChange={setPriority} label={g.priority} direction="row" options={[
          { value: 'low', label: g.low }, { value: 'normal', label: g.normal }, { value: 'high', label: g.high, disabled: true },
        ]} />
      </State>
      <State label="tabs">
        <Tabs value={tab} onChange={setTab} label={g.view} items={[
          { value: 'all', label: g.all, count: 128 }, { value: 'mine', label: g.mine, count: 12 }, { value: 'none', label: g.unassigned, count: 3 },
        ]} />
        <SegmentedControl value={view} onChange={setView} label={g.view} items={[{ value: 'list', label: g.list }, { value: 'board', label: g.board }]} />
      </State>
    </>
  );
}

function Menus() {
  const g = useMessages(galleryMessages);
  const [sort, setSort] = useState('new');
  const [chosen, setChosen] = useState('');
  return (
    <>
      <State label="menu">
        <Menu label={g.actions} trigger={<Button iconRight="chevron-down" id="menu-trigger">{g.actions}</Button>} items={[
          { label: g.edit, icon: 'edit', onSelect: () => setChosen(g.edit) },
          { label: g.duplicate, icon: 'copy', onSelect: () => setChosen(g.duplicate) },
          { label: g.archive, icon: 'archive', disabled: true },
          { type: 'separator' },
          { type: 'label', label: g.sort },
          { label: g.newest, checked: sort === 'new', onSelect: () => setSort('new') },
          { label: g.oldest, checked: sort === 'old', onSelect: () => setSort('old') },
          { type: 'separator' },
          { label: g.remove, icon: 'trash', tone: 'danger', onSelect: () => setChosen(g.remove) },
        ]} />
        <span className="gallery-note" id="menu-chosen">{chosen}</span>
        <Popover label={g.filters} content={(close) => (
          <div className="gallery-popover">
            <p>{g.popoverText}</p>
            <Button size="sm" variant="primary" onPress={close}>{g.save}</Button>
          </div>
        )}>
          <Button icon="filter">{g.filters}</Button>
        </Popover>
        <EmojiButton onPick={(e) => setChosen(e)} />
      </State>
      <State label="context menu">
        <ContextMenu label={g.actions} menu={({ selection }) => ({
          items: [
            { label: g.copyText, icon: 'copy', disabled: !selection },
            { label: g.edit, icon: 'edit', onSelect: () => setChosen(g.edit) },
            { label: g.remove, icon: 'trash', tone: 'danger' },
          ],
        })}>
          <div className="gallery-context" tabIndex={0} id="context-area">{g.contextArea}</div>
        </ContextMenu>
      </State>
    </>
  );
}

function Badges() {
  const g = useMessages(galleryMessages);
  return (
    <>
      <State label="badge / counter">
        {(['neutral', 'lagoon', 'amber', 'signal', 'note', 'online'] as const).map((tone) => <Badge key={tone} tone={tone} dot>{tone}</Badge>)}
        <Counter value={5} /><Counter value={250} tone="signal" /><Counter value={42} tone="neutral" />
      </State>
      <State label="chip / tag">
        <Chip onPress={() => {}} pressed>{g.all}</Chip>
        <Chip onPress={() => {}} dot="var(--online)" count={12}>{g.mine}</Chip>
        <Chip onRemove={() => {}}>{g.company}</Chip>
        {TAG_COLORS.map((c, i) => <TagChip key={c} name={`${g.tags} ${i + 1}`} color={c} onRemove={i === 0 ? () => {} : undefined} />)}
      </State>
      <State label="avatar">
        {PEOPLE.slice(0, 6).map((p, i) => (
          <Avatar key={p} name={p} size={[24, 32, 40, 48, 56, 64][i]} presence={(['online', 'away', 'offline'] as const)[i % 3]}
            channel={i > 2 ? CHANNEL_TYPES[i * 2] : undefined} />
        ))}
        <Avatar name="123" size={40} />
        <Avatar name="Broken Picture" src="/missing-avatar.png" size={40} />
      </State>
    </>
  );
}

function Channels() {
  return (
    <div className="gallery-channels">
      {[...CHANNEL_TYPES, 'line_oa', ''].map((type) => <ChannelBadge key={type || 'empty'} type={type} size={22} label />)}
    </div>
  );
}

function StatesDemo() {
  const g = useMessages(galleryMessages);
  const error = useMemo(() => new VelmorError({ code: 'server_error', status: 500, title: 'Server error', requestId: 'req-7f3a9c21' }), []);
  return (
    <div className="gallery-grid gallery-grid-2">
      <div className="gallery-card"><EmptyState title={g.emptyTitle} action={<Button variant="primary" icon="plus">{g.newDeal}</Button>}>{g.emptyText}</EmptyState></div>
      <div className="gallery-card"><ErrorState error={error} onRetry={() => {}} /></div>
      <div className="gallery-card"><NoAccess /></div>
      <div className="gallery-card"><SkeletonList rows={3} /></div>
      <div className="gallery-card">
        <KeyValue items={[
          { label: g.name, value: 'Анна Смирнова' }, { label: g.phone, value: '+7 912 345-67-89', copy: '+79123456789' },
          { label: g.channel, value: <ChannelBadge type="tg_user" label /> }, { label: g.comment },
        ]} />
      </div>
      <div className="gallery-card"><Stepper current={1} onStep={() => {}} steps={[
        { id: 'a', label: g.stepAccount }, { id: 'c', label: g.stepChannel }, { id: 't', label: g.stepTeam }, { id: 'd', label: g.stepDone },
      ]} /></div>
    </div>
  );
}

function Banners() {
  const g = useMessages(galleryMessages);
  return (
    <div className="gallery-stack">
      <Banner tone="warning" actions={<Button size="sm">{g.renew}</Button>} onClose={() => {}}>{g.bannerWarning}</Banner>
      <Banner tone="danger" title={g.bannerDangerTitle}>{g.bannerDanger}</Banner>
      <Banner tone="info">{g.bannerInfo}</Banner>
      <Banner tone="note" stacked actions={<Button size="sm" variant="ghost">{g.more}</Button>}>{g.bannerNote}</Banner>
    </div>
  );
}

function useColumns(): Column<Row>[] {
  const g = useMessages(galleryMessages);
  const date = useMemo(() => new Intl.DateTimeFormat(lang, { day: 'numeric', month: 'short', hour: '2-digit', minute: '2-digit' }), []);
  return [
    { key: 'name', header: g.contact, primary: true, render: (r) => <span className="gallery-person"><Avatar name={r.name} size={28} />{r.name}</span> },
    { key: 'phone', header: g.phone, width: 170, render: (r) => r.phone },
    { key: 'channel', header: g.channel, width: 200, hideOnMobile: false, render: (r) => <ChannelBadge type={r.channel} label /> },
    { key: 'tags', header: g.tags, width: 110, hideOnMobile: true, render: (r) => r.tags.map((t) => <TagChip key={t} name={t} color="#624EC4" />) },
    { key: 'created', header: g.created, width: 150, align: 'right', render: (r) => date.format(new Date(r.created)) },
  ];
}

function Tables() {
  const g = useMessages(galleryMessages);
  const columns = useColumns();
  const rows = useMemo(() => makeRows(6), []);
  const error = useMemo(() => new VelmorError({ code: 'server_error', status: 500, title: 'Server error', requestId: 'req-51bd02' }), []);
  const [active, setActive] = useState<string | null>('r1');
  return (
    <div className="gallery-stack">
      <h3>{g.skeleton}</h3>
      <DataTable rows={[]} rowKey={(r: Row) => r.id} columns={columns} loading caption={g.skeleton} />
      <h3>{g.errorState}</h3>
      <DataTable rows={[]} rowKey={(r: Row) => r.id} columns={columns} caption={g.errorState} error={<ErrorState error={error} onRetry={() => {}} size="sm" />} />
      <h3>{g.emptyTable}</h3>
      <DataTable rows={[]} rowKey={(r: Row) => r.id} columns={columns} caption={g.emptyTable} empty={<EmptyState size="sm" title={g.emptyTitle}>{g.emptyText}</EmptyState>} />
      <h3>{g.rows}</h3>
      <DataTable rows={rows} rowKey={(r) => r.id} columns={columns} caption={g.rows} hasMore onMore={() => {}}
        onRowPress={(r) => setActive(r.id)} activeKey={active} toolbar={<Input type="search" size="sm" icon="search" aria-label={g.contact} placeholder={g.contact} />} />
    </div>
  );
}

function LongTable() {
  const g = useMessages(galleryMessages);
  const columns = useColumns();
  const rows = useMemo(() => makeRows(count), []);
  return (
    <ScrollArea className="gallery-long" label={g.longTable}>
      <DataTable rows={rows} rowKey={(r) => r.id} columns={columns} caption={g.longTable} onRowPress={() => {}} />
    </ScrollArea>
  );
}

interface Message { id: string; text: string; mine: boolean; tall?: boolean; day?: boolean }

// With "days", a day header before every that many messages, pinned while its messages are in view.
const perDay = Number(params.get('days') ?? 0);

function Chat() {
  const g = useMessages(galleryMessages);
  const [messages, setMessages] = useState<Message[]>(() => Array.from({ length: count }, (_, i) => ({
    id: `m${i}`, text: `${g.t('message', { n: i + 1 })}${i % 5 === 0 ? ` — ${g.typeText}` : ''}`, mine: i % 3 === 0,
  })).flatMap((m, i) => (perDay > 0 && i % perDay === 0
    ? [{ id: `d${i / perDay}`, text: g.t('day', { n: i / perDay + 1 }), mine: false, day: true }, m]
    : [m])));
  const stickyIndices = useMemo(() => messages.flatMap((m, i) => (m.day ? [i] : [])), [messages]);
  const list = useRef<ListHandle>(null);
  const ends = useRef(0);
  const starts = useRef(0);
  // Hooks for the layout checks in the browser.
  Object.assign(window, {
    kitChat: {
      append: (text: string) => setMessages((m) => [...m, { id: `m${m.length}-${Date.now()}`, text, mine: true }]),
      prepend: (n: number) => setMessages((m) => [
        ...Array.from({ length: n }, (_, i) => ({ id: `p${Date.now()}-${i}`, text: `↑ ${i}`, mine: false })), ...m,
      ]),
      grow: (index: number) => setMessages((m) => m.map((x, i) => (i === index ? { ...x, tall: true } : x))),
      scrollToIndex: (index: number) => list.current?.scrollToIndex({ index, animated: true }),
      ends: () => ends.current,
      starts: () => starts.current,
    },
  });
  return (
    <div className="gallery-chat">
      <List
        ref={list}
        data={messages}
        keyExtractor={(m) => m.id}
        chat={params.get('chat') !== 'off'}
        role="log"
        label={g.chat}
        padTop={12}
        padBottom={12}
        padX={12}
        onEndReached={() => { ends.current++; }}
        onStartReached={() => { starts.current++; }}
        stickyIndices={stickyIndices}
        renderItem={({ item }) => (item.day ? <div className="gallery-day">{item.text}</div> : (
          <div className={['gallery-bubble', item.mine && 'gallery-mine'].filter(Boolean).join(' ')} data-id={item.id}>
            {item.text}
            {item.tall && <div className="gallery-picture" />}
          </div>
        ))}
      />
    </div>
  );
}

function Split({ open }: { open: boolean }) {
  const g = useMessages(galleryMessages);
  const [selected, setSelected] = useState('p1');
  return (
    <div className="gallery-split">
      <SplitView
        open={open}
        mode={open ? 'detail' : undefined}
        listLabel={g.list}
        selectedKey={selected}
        list={PEOPLE.slice(0, 7).map((p, i) => (
          <SplitRow key={p} selected={selected === `p${i}`} flowKey={`p${i}`} onPress={() => setSelected(`p${i}`)}>
            <Avatar name={p} size={36} /><span>{p}</span>
          </SplitRow>
        ))}
        detail={open ? <div className="gallery-detail"><Avatar name={PEOPLE[1]!} size={64} /><h3>{PEOPLE[1]}</h3><p>{g.typeText}</p></div> : undefined}
        emptyDetail={<SplitEmpty>{g.pickConversation}</SplitEmpty>}
      />
    </div>
  );
}

function Toasts() {
  const g = useMessages(galleryMessages);
  const show = () => {
    toast.info(g.toastInfo, { duration: 0, action: { label: g.undo, run: () => {} } });
    toast.success(g.toastSaved, { duration: 0 });
    toast.warning(g.toastWarning, { duration: 0 });
    toast.error(g.toastError, { duration: 0, requestId: 'req-2c94e1' });
  };
  return <Button id="show-toasts" icon="bell" onPress={show}>{g.showToasts}</Button>;
}

function Gallery() {
  const g = useMessages(galleryMessages);
  return (
    <main className="gallery">
      <header className="gallery-head">
        <h1>{g.title}</h1>
        <a className="kit-link kit-link-lagoon" href={`?lang=${lang === 'ru' ? 'en' : 'ru'}${only ? `&section=${only}` : ''}`} hrefLang={lang === 'ru' ? 'en' : 'ru'}>{g.language}</a>
      </header>
      <Section id="type" title={g.type}>
        <p className="gallery-display">{g.typeDisplay}</p>
        <p className="gallery-text">{g.typeText}</p>
      </Section>
      <Section id="buttons" title={g.buttons}><Buttons /></Section>
      <Section id="inputs" title={g.inputs}><Inputs /></Section>
      <Section id="selects" title={g.selects}><Selects /></Section>
      <Section id="choices" title={g.choices}><Choices /></Section>
      <Section id="menus" title={g.menus}><Menus /></Section>
      <Section id="badges" title={g.badges}><Badges /></Section>
      <Section id="channels" title={g.channels}><Channels /></Section>
      <Section id="emoji" title={g.emoji}>
        <div className="gallery-row">
          <div className="gallery-card gallery-emoji"><EmojiPicker onPick={() => {}} autoFocusSearch={false} /></div>
          <div className="gallery-card"><QrCode value="otpauth://totp/Velmor:anna@example.com?secret=JBSWY3DPEHPK3PXP&issuer=Velmor" /></div>
        </div>
      </Section>
      <Section id="states" title={g.states}><StatesDemo /></Section>
      <Section id="banners" title={g.banners}><Banners /></Section>
      <Section id="tables" title={g.table} wide><Tables /></Section>
      <Section id="split" title={g.split} wide>
        <h3>{g.both}</h3>
        <Split open={false} />
        <h3>{g.detailOnly}</h3>
        <Split open />
      </Section>
      <Section id="toasts" title={g.toasts}><Toasts /></Section>
      <Section id="overlays" title={g.overlays}><Overlays /></Section>
      <Section id="forms" title={g.forms}><Forms /><h3>{g.gridDemo}</h3><GridDemo /></Section>
      <Section id="frame" title={g.frame} wide><FrameDemo /></Section>
      {only === 'long' && <Section id="long" title={g.longTable} wide><LongTable /></Section>}
      {only === 'chat' && <Section id="chat" title={g.chat} wide><Chat /></Section>}
    </main>
  );
}

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <I18nProvider env={env}>
      <LayerRoot><Gallery /></LayerRoot>
      <ToastHost />
      <PortalHost />
    </I18nProvider>
  </StrictMode>,
);
