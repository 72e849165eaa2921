export { accessHas, accessKey, resolveAccess, type Access, type AccessSource, type MemberRecord, type RoleRecord } from './access';
export { PERMISSIONS, TEMPLATE_PERMISSIONS, TEMPLATE_TITLES, templateByTitle, type Permission, type Template } from './keys';
export { Can, contextOf, guarded, PermissionsProvider, RequirePermission, usePermissions, type PermissionContext } from './provider';
