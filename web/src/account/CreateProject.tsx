// Creating a project: the name and the country, or, while the sign-up is not approved, only why
// that cannot be done yet.

import { useEffect, useState } from 'react';
import { api, fieldErrors, isHandledError } from '../core/api';
import { errorRequestId, useErrorText, useMessages } from '../core/i18n';
import { PROJECTS_KEY, projectPath, useNavigate } from '../core/navigation';
import { useAction } from '../core/query';
import { Button } from '../kit/buttons';
import { Dialog } from '../kit/dialog';
import { Field, FormGrid } from '../kit/form';
import { Input } from '../kit/inputs';
import { toast } from '../kit/toast';
import { accountMessages, type AccountKey } from './messages';
import { RegionSelect } from './RegionSelect';
import { guessRegion } from './regions';
import { PROJECT_NAME_FIELD_MAX, PROJECT_NAME_MAX, projectNameProblem } from './rules';
import { isSignupNotApproved, type SignupState } from './signupApi';
import { useSignupStatus } from './useSignupStatus';

interface Created {
  id: string;
  name: string;
}

export function CreateProject({ open, onClose }: { open: boolean; onClose(): void }) {
  const texts = useMessages(accountMessages);
  const signup = useSignupStatus();
  const navigate = useNavigate();
  const errorText = useErrorText();
  const [name, setName] = useState('');
  const [region, setRegion] = useState<string | null>(null);
  const [errors, setErrors] = useState<{ name?: AccountKey; region?: AccountKey }>({});
  const [refused, setRefused] = useState(false);

  // Each opening starts afresh.
  useEffect(() => {
    if (!open) return;
    setName('');
    setRegion(guessRegion());
    setErrors({});
    setRefused(false);
  }, [open]);

  const create = useAction((body: { name: string; region: string | null }, options) =>
    api.tenancy.create_project({ body }, options) as Promise<Created>, {
    invalidate: [PROJECTS_KEY],
    successToast: (project) => texts.t('created', { name: project.name }),
    onSuccess(project) {
      onClose();
      navigate(projectPath(project.id));
    },
    onError(error) {
      if (isSignupNotApproved(error)) {
        setRefused(true);
        void signup.refetch();
        return;
      }
      const fields = fieldErrors(error);
      if (fields.name || fields.region) {
        setErrors({ ...(fields.name ? { name: 'nameRequired' } : {}), ...(fields.region ? { region: 'regionInvalid' } : {}) });
      } else if (!isHandledError(error)) {
        toast.error(errorText(error, { conflict: texts.cellFull }), { requestId: errorRequestId(error) });
      }
    },
    toastOnError: false,
  });

  const state: SignupState = refused ? 'pending' : signup.data?.state ?? 'approved';
  if (state !== 'approved') {
    const rejected = state === 'rejected';
    return (
      <Dialog
        open={open}
        onClose={onClose}
        size="sm"
        title={texts[rejected ? 'signupRejectedTitle' : 'signupPendingTitle']}
        footer={<Button variant="primary" onPress={onClose}>{texts.close}</Button>}
      >
        <p className="account-text">{texts[rejected ? 'signupRejectedText' : 'signupPendingText']}</p>
      </Dialog>
    );
  }

  const submit = () => {
    const problem = projectNameProblem(name);
    setErrors(problem ? { name: problem } : {});
    if (problem || create.isPending) return;
    create.mutate({ name: name.trim(), region });
  };
  const length = Array.from(name.trim()).length;
  return (
    <Dialog
      open={open}
      onClose={onClose}
      title={texts.createTitle}
      description={texts.createText}
      dismissible={!create.isPending}
      footer={(
        <>
          <Button disabled={create.isPending} onPress={onClose}>{texts.close}</Button>
          <Button type="submit" form="create-project" variant="primary" loading={create.isPending}>{texts.createProject}</Button>
        </>
      )}
    >
      <form id="create-project" noValidate onSubmit={(event) => { event.preventDefault(); submit(); }}>
        <FormGrid>
          <Field
            label={texts.projectName}
            hint={texts.projectNameHint}
            error={errors.name && texts[errors.name]}
            aside={<span className={length > PROJECT_NAME_MAX ? 'account-counter is-over' : 'account-counter'}>{`${length}/${PROJECT_NAME_MAX}`}</span>}
          >
            <Input value={name} onChangeText={setName} maxLength={PROJECT_NAME_FIELD_MAX} autoFocus autoComplete="off" />
          </Field>
          <Field label={texts.region} hint={texts.regionHint} error={errors.region && texts[errors.region]}>
            <RegionSelect value={region} onChange={setRegion} invalid={!!errors.region} />
          </Field>
        </FormGrid>
      </form>
    </Dialog>
  );
}
