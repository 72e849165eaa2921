// The gallery's overlays, forms and page frame.

import { useRef, useState, type FormEvent } from 'react';
import { useMessages } from '../../core/i18n/provider';
import { VelmorError } from '../../core/api/error';
import { fieldErrors } from '../../core/api/helpers';
import {
  Button, Checkbox, ConfirmDialog, Dialog, ErrorNote, Field, FieldGroup, FormGrid, FormWide, Frame, IconButton, Input, Menu,
  PageHeaderView, ProjectLinks, RadioGroup, RequestId, SaveBar, ScreenActions, ScreenText, ScreenTitle, SecretDialog, Sheet,
  Textarea, showInvalidField, useDrop, useSecretOnce,
} from '..';
import { galleryMessages } from './galleryMessages';

function Counter({ id, text }: { id: string; text: string }) {
  return <span className="gallery-note" id={id}>{text}</span>;
}

// A confirmation's or the form's work ends only when the test says so (`window.__endConfirm()`,
// `window.__endSubmit()`), so its busy state can be seen on a machine of any speed.
function held(name: '__endConfirm' | '__endSubmit' = '__endConfirm'): Promise<void> {
  return new Promise((done) => { (window as unknown as Record<string, () => void>)[name] = done; });
}

export function Overlays() {
  const g = useMessages(galleryMessages);
  const dialog = useDrop();
  const menuDialog = useDrop();
  const sheet = useDrop();
  const inner = useDrop();
  const fixed = useDrop();
  const confirm = useDrop();
  const failing = useDrop();
  const long = useDrop();
  const three = useDrop();
  const secret = useSecretOnce();
  const [behind, setBehind] = useState(0);
  const [confirmed, setConfirmed] = useState(0);
  const [name, setName] = useState('Анна Смирнова');
  const [chosen, setChosen] = useState('');
  const nameField = useRef<HTMLInputElement>(null);
  return (
    <div className="gallery-demo">
      <Button id="open-dialog" {...dialog.trigger} onPress={(e) => dialog.show(e)}>{g.openDialog}</Button>
      <Menu label={g.actions} trigger={<Button id="overlay-menu" iconRight="chevron-down">{g.actions}</Button>} items={[
        { label: g.fromMenu, icon: 'edit', onSelect: (e) => menuDialog.show(e) },
        { label: g.duplicate, icon: 'copy' },
      ]} />
      <Button id="open-sheet" onPress={(e) => sheet.show(e)}>{g.openSheet}</Button>
      <Button id="open-fixed-sheet" onPress={(e) => fixed.show(e)}>{g.fixedSheet}</Button>
      <Button id="open-confirm" variant="danger-soft" icon="trash" onPress={(e) => confirm.show(e)}>{g.confirmDelete}</Button>
      <Button id="open-failing" onPress={(e) => failing.show(e)}>{g.failingConfirm}</Button>
      <Button id="open-secret" icon="lock" onPress={(e) => secret.show('vlm_live_9f8e7d6c5b4a3f2e1d0c', { x: e.clientX, y: e.clientY })}>{g.showSecret}</Button>
      <Button id="open-long" onPress={(e) => long.show(e)}>{g.longFooter}</Button>
      <Button id="open-three" onPress={(e) => three.show(e)}>{g.threeButtons}</Button>
      <Button id="behind-button" variant="ghost" onPress={() => setBehind((n) => n + 1)}>{g.behind}</Button>
      <Counter id="behind-count" text={g.t('pressed', { n: behind })} />
      <Counter id="confirm-count" text={g.t('confirmed', { n: confirmed })} />

      <Dialog drop={dialog} title={g.dialogTitle} description={g.dialogText} initialFocus={nameField} footer={(
        <>
          <Button onPress={dialog.hide}>{g.cancel}</Button>
          <Button variant="primary" onPress={dialog.hide}>{g.save}</Button>
        </>
      )}>
        <FormGrid>
          <Field label={g.fullName} required><Input ref={nameField} value={name} onChangeText={setName} /></Field>
          <div className="gallery-demo">
            <Menu label={g.actions} trigger={<Button id="dialog-menu" iconRight="chevron-down">{g.actions}</Button>} items={[
              { label: g.edit, icon: 'edit', onSelect: () => setChosen(g.edit) },
              { label: g.archive, icon: 'archive', onSelect: () => setChosen(g.archive) },
            ]} />
            <Counter id="dialog-chosen" text={chosen} />
          </div>
        </FormGrid>
      </Dialog>
      <Dialog drop={menuDialog} title={g.fromMenu} size="sm" footer={<Button variant="primary" onPress={menuDialog.hide}>{g.done}</Button>}>
        <p>{g.dialogText}</p>
      </Dialog>
      <Sheet drop={sheet} title={g.sheetTitle} subtitle={g.sheetSubtitle}
        actions={<IconButton icon="more" label={g.actions} />}
        footer={<Button id="open-inner" variant="primary" onPress={(e) => inner.show(e)}>{g.openAnother}</Button>}>
        {Array.from({ length: 12 }, (_, i) => <p key={i}>{g.typeText}</p>)}
      </Sheet>
      <Sheet drop={inner} title={g.innerSheetTitle} width={440}>
        <p>{g.innerSheetText}</p>
      </Sheet>
      <Sheet drop={fixed} title={g.fixedSheet} dismissible={false} footer={<Button id="close-fixed" onPress={fixed.hide}>{g.done}</Button>}>
        <p>{g.fixedSheetText}</p>
      </Sheet>
      <ConfirmDialog drop={confirm} title={g.confirmTitle} icon="trash" confirmWord="DELETE" confirmLabel={g.deleteForever}
        consequences={[g.consequenceOne, g.consequenceTwo]}
        onConfirm={() => held().then(() => setConfirmed((n) => n + 1))} />
      <ConfirmDialog drop={failing} title={g.failingTitle} tone="default" confirmLabel={g.disconnect} consequences={g.failingText}
        onConfirm={() => held().then(() => { throw new Error('refused'); })} />
      <SecretDialog {...secret.dialog} title={g.secretTitle} label={g.secretLabel} />
      <Dialog drop={long} title={g.longFooterTitle} size="sm" footer={(
        <>
          <Button onPress={long.hide}>{g.cancel}</Button>
          <Button variant="primary" icon="send" onPress={long.hide}>{g.sendWithoutCheck}</Button>
        </>
      )}><p>{g.dialogText}</p></Dialog>
      <Dialog drop={three} title={g.longFooterTitle} size="sm" footer={(
        <>
          <Button onPress={three.hide}>{g.later}</Button>
          <Button onPress={three.hide}>{g.cancel}</Button>
          <Button variant="primary" onPress={three.hide}>{g.send}</Button>
        </>
      )}><p>{g.dialogText}</p></Dialog>
    </div>
  );
}

interface ContactForm { name: string; email: string; position: string; city: string; source: string; notes: string; subscribe: boolean }
const EMPTY: ContactForm = { name: '', email: '', position: '', city: '', source: 'site', notes: '', subscribe: false };
const NOTES_MAX = 200;

/** The fixture form: required and length rules, a busy submit and the server's field errors. */
export function Forms() {
  const g = useMessages(galleryMessages);
  const [form, setForm] = useState(EMPTY);
  const [errors, setErrors] = useState<Partial<Record<keyof ContactForm, string>>>({});
  const [busy, setBusy] = useState(false);
  const [sent, setSent] = useState(0);
  const set = <K extends keyof ContactForm>(key: K) => (value: ContactForm[K]) => {
    setForm((f) => ({ ...f, [key]: value }));
    setErrors((e) => ({ ...e, [key]: undefined }));
  };
  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (busy) return;
    const found: typeof errors = {};
    if (!form.name.trim()) found.name = g.required;
    if (!form.email.trim()) found.email = g.required;
    if (form.notes.length > NOTES_MAX) found.notes = g.t('tooLong', { n: NOTES_MAX });
    setErrors(found);
    if (Object.keys(found).length) {
      showInvalidField();
      return;
    }
    setBusy(true);
    setSent((n) => n + 1);
    await held('__endSubmit');
    // The server refuses the address: its field error lands on the field.
    const refused = new VelmorError({
      status: 422, code: 'validation_failed', title: 'Validation failed',
      body: { errors: [{ field: 'body.email', message: g.addressTaken }] },
    });
    setErrors(fieldErrors(refused));
    setBusy(false);
  };
  return (
    <form id="fixture-form" className="gallery-form" onSubmit={(e) => void submit(e)} noValidate>
      <div className="gallery-form-scroll" id="form-scroll">
        <FormGrid columns={2}>
          <Field label={g.fullName} required error={errors.name}><Input id="form-name" value={form.name} onChangeText={set('name')} /></Field>
          <Field label={g.email} required error={errors.email}><Input id="form-email" type="email" value={form.email} onChangeText={set('email')} /></Field>
          <Field label={g.position} optional><Input value={form.position} onChangeText={set('position')} /></Field>
          <Field label={g.city} optional><Input value={form.city} onChangeText={set('city')} /></Field>
          <FormWide>
            <FieldGroup label={g.source}>
              <RadioGroup value={form.source} onChange={set('source')} direction="row" options={[
                { value: 'site', label: g.channel }, { value: 'call', label: g.phone }, { value: 'other', label: g.comment },
              ]} />
            </FieldGroup>
          </FormWide>
          <FormWide>
            <Field label={g.notes} hint={g.notesHint} error={errors.notes} aside={`${form.notes.length}/${NOTES_MAX}`}>
              <Textarea id="form-notes" value={form.notes} onChangeText={set('notes')} minRows={3} />
            </Field>
          </FormWide>
          <Field label={g.subscribe} inline><Checkbox checked={form.subscribe} onChange={set('subscribe')} /></Field>
        </FormGrid>
      </div>
      <SaveBar note={g.formNote}>
        <Counter id="form-sent" text={g.t('submitted', { n: sent })} />
        <Button onPress={() => { setForm(EMPTY); setErrors({}); }}>{g.cancel}</Button>
        <Button id="form-submit" type="submit" variant="primary" loading={busy}>{g.createContact}</Button>
      </SaveBar>
    </form>
  );
}

export function GridDemo() {
  return (
    <div id="grid-demo">
      <FormGrid columns={2}>
        <div className="gallery-cell">A</div>
        <FormWide><div className="gallery-cell">B</div></FormWide>
        <div className="gallery-cell">C</div>
      </FormGrid>
    </div>
  );
}

export function FrameDemo() {
  const g = useMessages(galleryMessages);
  const error = new VelmorError({ status: 503, code: 'unavailable', title: 'Unavailable', requestId: 'req-91ac4e' });
  return (
    <div className="gallery-stack">
      <div className="gallery-page" id="page-header">
        <PageHeaderView title={g.pageTitle} subtitle={g.pageSubtitle} tabsLabel={g.pageTitle}
          actions={<><Button icon="plus" variant="primary">{g.addRule}</Button><Button icon="settings">{g.edit}</Button></>}
          tabs={[
            { label: g.tabRules, to: '#rules', active: false },
            { label: g.tabSla, to: '#sla', active: false },
            { label: g.tabSchedules, to: '#schedules', active: true },
          ]} />
      </div>
      <div className="gallery-frame" id="frame-card">
        <Frame inline brand={false}>
          <ScreenTitle>{g.frameTitle}</ScreenTitle>
          <ScreenText>{g.frameText}</ScreenText>
          <ErrorNote error={error} />
          <ProjectLinks projects={[{ id: 'p1', name: 'Ромашка' }, { id: 'p/2', name: 'Acme Inc' }]} />
          <ScreenActions><Button variant="primary">{g.openProject}</Button></ScreenActions>
          <RequestId id="req-0d3b77" />
        </Frame>
      </div>
    </div>
  );
}
